#include "pg.h"

namespace vb {

PgError pgErrorFrom(const PGresult* res, PGconn* conn)
{
    auto field = [&](int code) -> std::string {
        const char* v = res ? PQresultErrorField(res, code) : nullptr;
        return v ? v : "";
    };
    std::string state = field(PG_DIAG_SQLSTATE);
    std::string message = field(PG_DIAG_MESSAGE_PRIMARY);
    if (message.empty())
        message = conn ? PQerrorMessage(conn) : "database error";
    if (state.empty())
        state = "08000";
    return PgError(state, message, field(PG_DIAG_MESSAGE_DETAIL), field(PG_DIAG_MESSAGE_HINT));
}

PgConn::PgConn(const std::string& conninfo) : m_conn(PQconnectdb(conninfo.c_str()))
{
    if (PQstatus(m_conn) != CONNECTION_OK) {
        std::string msg = PQerrorMessage(m_conn);
        PQfinish(m_conn);
        m_conn = nullptr;
        throw PgError("08001", "could not connect to the database: " + msg);
    }
    PQsetNoticeProcessor(m_conn, [](void*, const char*) {}, nullptr);
}

PgConn::~PgConn()
{
    if (m_conn)
        PQfinish(m_conn);
}

bool PgConn::ok() const { return m_conn && PQstatus(m_conn) == CONNECTION_OK; }

bool PgConn::inTransaction() const { return m_conn && PQtransactionStatus(m_conn) != PQTRANS_IDLE; }

PgResult PgConn::exec(const std::string& sql, const Params& params)
{
    std::vector<const char*> values;
    values.reserve(params.size());
    for (const auto& p : params)
        values.push_back(p ? p->c_str() : nullptr);
    PGresult* r = PQexecParams(m_conn, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(),
                               nullptr, nullptr, 0);
    const auto st = PQresultStatus(r);
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) {
        PgError err = pgErrorFrom(r, m_conn);
        PQclear(r);
        throw err;
    }
    return PgResult(r);
}

void PgConn::execScript(const std::string& sql)
{
    PGresult* r = PQexec(m_conn, sql.c_str());
    const auto st = PQresultStatus(r);
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK && st != PGRES_EMPTY_QUERY) {
        PgError err = pgErrorFrom(r, m_conn);
        PQclear(r);
        throw err;
    }
    PQclear(r);
}

std::vector<PgResult> PgConn::pipeline(const std::vector<Statement>& statements)
{
    if (!PQenterPipelineMode(m_conn))
        throw PgError("08000", PQerrorMessage(m_conn));
    size_t sent = 0;
    for (const auto& st : statements) {
        std::vector<const char*> values;
        values.reserve(st.params.size());
        for (const auto& p : st.params)
            values.push_back(p ? p->c_str() : nullptr);
        if (!PQsendQueryParams(m_conn, st.sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(),
                               nullptr, nullptr, 0))
            break;
        ++sent;
    }
    const bool synced = PQpipelineSync(m_conn) == 1;
    std::optional<PgError> failure;
    if (sent < statements.size() || !synced)
        failure = PgError("08000", PQerrorMessage(m_conn));
    std::vector<PgResult> results;
    results.reserve(statements.size());
    for (size_t i = 0; i < sent; ++i) {
        PGresult* r = PQgetResult(m_conn);
        if (!r) {
            failure = failure.value_or(PgError("08000", PQerrorMessage(m_conn)));
            break;
        }
        const auto st = PQresultStatus(r);
        if (st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK) {
            results.emplace_back(r);
        } else {
            if (st != PGRES_PIPELINE_ABORTED && !failure)
                failure = pgErrorFrom(r, m_conn);
            PQclear(r);
            results.emplace_back();
        }
        while (PGresult* rest = PQgetResult(m_conn)) // each statement's results end with a null
            PQclear(rest);
    }
    if (synced) {
        // The sync point: its result comes last and, once read, lets the connection leave pipeline mode.
        while (PGresult* r = PQgetResult(m_conn)) {
            const bool isSync = PQresultStatus(r) == PGRES_PIPELINE_SYNC;
            PQclear(r);
            if (isSync)
                break;
        }
    }
    PQexitPipelineMode(m_conn);
    if (failure)
        throw *failure;
    return results;
}

PgPool::PgPool(std::string conninfo, int size) : m_conninfo(std::move(conninfo)), m_size(size) {}

PgPool::Lease PgPool::acquire()
{
    std::unique_lock lock(m_mutex);
    m_cv.wait(lock, [&] { return !m_idle.empty() || m_open < m_size; });
    if (!m_idle.empty()) {
        auto conn = std::move(m_idle.back());
        m_idle.pop_back();
        return Lease(this, std::move(conn));
    }
    ++m_open;
    lock.unlock();
    try {
        return Lease(this, std::make_unique<PgConn>(m_conninfo));
    } catch (...) {
        std::lock_guard g(m_mutex);
        --m_open;
        m_cv.notify_one();
        throw;
    }
}

void PgPool::release(std::unique_ptr<PgConn> conn)
{
    std::lock_guard g(m_mutex);
    // A broken connection or one left inside a transaction is dropped, never reused.
    if (conn && conn->ok() && !conn->inTransaction()) {
        m_idle.push_back(std::move(conn));
    } else {
        --m_open;
    }
    m_cv.notify_one();
}

PgPool::Lease::~Lease()
{
    if (m_pool && m_conn)
        m_pool->release(std::move(m_conn));
}

std::string quoteIdent(std::string_view name)
{
    std::string out = "\"";
    for (char c : name) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
    return out;
}

} // namespace vb
