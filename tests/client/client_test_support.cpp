/*
 * Gives client tests a direct PostgreSQL connection and a Supabase client pointed at the test
 * environment. Db runs SQL as superuser, and createLogin uses it to insert a user row whose plain
 * password goes back to the test. Separately, options builds the connection settings that
 * freshClient passes on after swapping in test storage.
 */
#include "client_test_support.h"

#include "platform/app_paths.h"
#include "platform/secure_store.h"
#include "test_env.h"

#include <QUuid>
#include <libpq-fe.h>

#include <stdexcept>

namespace ct {

struct Db::Conn
{
    PGconn* pg = nullptr;
};

Db::Db() : m_conn(std::make_unique<Conn>())
{
    m_conn->pg = PQconnectdb(vt::TestEnv::get().superuserConninfo.c_str());
    if (PQstatus(m_conn->pg) != CONNECTION_OK)
        throw std::runtime_error(std::string("database: ") + PQerrorMessage(m_conn->pg));
}

Db::~Db()
{
    PQfinish(m_conn->pg);
}

// Returns only the first column of each row, so a command without rows gives an empty vector. SQL
// null becomes an empty string and can't be told apart from one.
std::vector<std::string> Db::exec(const std::string& sql, const std::vector<std::string>& params)
{
    // These pointers borrow from params, which must stay unchanged until PQexecParams returns.
    std::vector<const char*> values;
    for (const auto& p : params)
        values.push_back(p.c_str());
    PGresult* r =
        PQexecParams(m_conn->pg, sql.c_str(), int(values.size()), nullptr, values.data(), nullptr, nullptr, 0);
    const auto status = PQresultStatus(r);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        // Copied before PQclear, which frees the message.
        const std::string err = PQresultErrorMessage(r);
        PQclear(r);
        throw std::runtime_error("database: " + err + " in: " + sql);
    }
    std::vector<std::string> out;
    for (int i = 0; i < PQntuples(r); ++i)
        out.emplace_back(PQgetisnull(r, i, 0) ? "" : PQgetvalue(r, i, 0));
    PQclear(r);
    return out;
}

void Db::reloadSchema()
{
    // Notifications are asynchronous, so this returns without waiting for the listener to reload.
    exec("notify pgrst, 'reload schema'");
}

std::string uniqueName(const std::string& prefix)
{
    // Id128 yields 32 hex digits without braces or dashes; the first 12 are kept, as in
    // cliente_0123456789ab.
    return prefix + "_" + QUuid::createUuid().toString(QUuid::Id128).left(12).toStdString();
}

Login createLogin(Db& db)
{
    Login l;
    l.email = QString::fromStdString(uniqueName("cliente")) + QStringLiteral("@teste.local");
    // Comma, quotes, spaces and a non-ASCII letter exercise escaping and encoding.
    l.password = QStringLiteral("S3nha, com (espaços) e \"aspas\"");
    l.id = QString::fromStdString(db.exec("insert into auth.users(email, encrypted_password) "
                                          "values ($1, extensions.crypt($2, extensions.gen_salt('bf'))) returning id",
                                          {l.email.toStdString(), l.password.toStdString()})
                                      .at(0));
    return l;
}

sb::ClientOptions options(const QString& host)
{
    const auto& env = vt::TestEnv::get();
    sb::ClientOptions o;
    o.url = QStringLiteral("https://%1:%2").arg(host).arg(env.port);
    o.anonKey = QString::fromStdString(env.anonKey);
    o.caFile = QString::fromStdString(env.caFile);
    o.timeoutMs = 20000;
    return o;
}

sb::SupabaseClient& freshClient(const sb::ClientOptions& opts)
{
    // Created once per process, so later calls share this directory but get a new secure store.
    static QTemporaryDir root;
    AppPaths::setRootForTests(root.path());
    SecureStore::setInstanceForTests(std::make_unique<MemorySecureStore>());
    return sb::SupabaseClient::initialize(opts);
}

} // namespace ct
