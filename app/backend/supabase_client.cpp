/*
 * Carries the application's traffic with a Supabase backend: table queries, RPCs, sign-in, stored
 * files and edge functions, all through one BackendHttp. A QueryBuilder gathers the parts of a
 * request and sends them from a copy of itself, so the caller's builder may be a temporary.
 * AuthClient holds the session, renews it on a timer and keeps it in the secure store, while
 * BackendHttp asks for its access token at each request. Error answers become typed exceptions,
 * and successful writes raise the count that screens compare. initialize() must run before
 * instance(), and it returns once the stored session has been read.
 */
#include "supabase_client.h"

#include "backend_http.h"
#include "platform/clock.h"
#include "platform/network_image.h"
#include "platform/secure_store.h"

#include <QCoro/QCoroSignal>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QUrl>

Q_LOGGING_CATEGORY(lcBackend, "vantiro.backend")

namespace sb {

namespace {

// The one client of the process. As a function-local static it is created at first use, whatever
// the order in which other statics start; initialize() fills it and a routine run at application
// shutdown empties it.
std::unique_ptr<SupabaseClient>& clientSlot()
{
    static std::unique_ptr<SupabaseClient> client;
    return client;
}

// The API's functions declared STABLE or IMMUTABLE: they only read, so calling them changes nothing a hidden screen
// shows. Every other function counts as a write. test_client_data checks this list against the schema.
const QSet<QString>& readOnlyRpcNames()
{
    // The two mistakes possible here differ in cost: a reading function left out only makes
    // screens read again, while a writing function listed by error leaves them showing old data.
    static const QSet<QString> names{
        QStringLiteral("assinatura_chave_pasta"),
        QStringLiteral("assinatura_documento_da_empresa"),
        QStringLiteral("assinatura_documento_legivel"),
        QStringLiteral("assinatura_pode_coletar"),
        QStringLiteral("assinatura_sem_registro"),
        QStringLiteral("calcular_comissao_funcionario"),
        QStringLiteral("estoque_reservado_por_produto"),
        QStringLiteral("estoque_saldos_legiveis"),
        QStringLiteral("current_empresa_id"),
        QStringLiteral("current_empresa_usuario_id"),
        QStringLiteral("equipe_admin_ativo"),
        QStringLiteral("fotos_operacao_legivel"),
        QStringLiteral("fuso_horario_local"),
        QStringLiteral("has_permissao"),
        QStringLiteral("hoje_local"),
        QStringLiteral("indicadores_empresa"),
        QStringLiteral("indicadores_lucratividade"),
        QStringLiteral("is_admin_empresa"),
        QStringLiteral("is_plataforma"),
        QStringLiteral("perfil_do_cargo"),
        QStringLiteral("pode_editar_fotos_operacao"),
        QStringLiteral("referencia_da_empresa"),
        QStringLiteral("url_projeto"),
        QStringLiteral("ve_agenda_de_todos"),
    };
    return names;
}

// Refresh this long before the access token expires.
constexpr qint64 kExpiryMarginSeconds = 90;

// Any JSON value, scalars included (QJsonDocument only takes objects and arrays at the top).
std::optional<QJsonValue> parseJson(const QByteArray& body)
{
    // An empty body, as a write with return=minimal gives, counts as null and not as a parse
    // failure.
    if (body.trimmed().isEmpty())
        return QJsonValue(QJsonValue::Null);
    QJsonParseError err{};
    // Wrapping the body in brackets lets a scalar parse: 12 becomes [12] and the element is taken
    // back out. A body like 1,2 would give two elements, so the size check rejects it.
    const auto doc = QJsonDocument::fromJson("[" + body + "]", &err);
    if (err.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1)
        return std::nullopt;
    return doc.array().at(0);
}

// Anything but an object, an HTML error page included, becomes an empty object, so the error
// readers below can look up keys without checking and fall back to the status text.
QJsonObject parseObject(const QByteArray& body)
{
    const auto v = parseJson(body);
    return v && v->isObject() ? v->toObject() : QJsonObject();
}

QByteArray toBody(const QJsonValue& v)
{
    if (v.isObject())
        return QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact);
    if (v.isArray())
        return QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact);
    // A scalar is written as a one-element array and its brackets are cut off: "a" goes through
    // ["a"] and comes back as "a".
    const QByteArray wrapped = QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}

void addHeader(HttpHeaders& headers, const QByteArray& name, const QByteArray& value)
{
    headers.append(qMakePair(name, value));
}

QString statusText(int status)
{
    return QStringLiteral("Erro %1 do servidor.").arg(status);
}

// The first double-quoted name in the database's message ("... constraint \"produtos_nome_check\"").
QString nomeEntreAspas(const QString& message, const QString& depoisDe)
{
    // The search starts after the word given in depoisDe, so one message can yield several names:
    // in relation "produtos" violates check constraint "produtos_nome_check", the word relation
    // finds produtos and constraint finds produtos_nome_check. A missing word or quote gives an
    // empty string.
    const qsizetype i = message.indexOf(depoisDe);
    if (i < 0)
        return {};
    const qsizetype a = message.indexOf(QLatin1Char('"'), i + depoisDe.size());
    const qsizetype b = a < 0 ? -1 : message.indexOf(QLatin1Char('"'), a + 1);
    return b < 0 ? QString() : message.mid(a + 1, b - a - 1);
}

// A value the database cannot read into its column, or one its table's own rules refuse, fails before any
// function or trigger could word it, and the database says it in English: a date the calendar does not have
// (31/02, out of range), a number beyond the column's size (Infinity included), text where a number goes, a
// required field left empty, a text longer than its column takes, a link to a record that is gone, a duplicate
// or a record others still point to. Our functions raise some of these codes with their own Portuguese
// sentence: those are kept, so each is recognised by the database's wording as well as by its code.
QString inputErrorText(const QString& code, const QString& message)
{
    const auto diz = [&message](const char* inicio) { return message.startsWith(QLatin1String(inicio)); };
    // The date codes, and 22003 below, are matched by code alone; the remaining cases also look at
    // the wording.
    if (code == QLatin1String("22007") || code == QLatin1String("22008"))
        return QStringLiteral("Data invalida.");
    if (code == QLatin1String("22003") || (code == QLatin1String("22P02") && diz("invalid input syntax")))
        return QStringLiteral("Valor invalido.");
    if (code == QLatin1String("22001") && diz("value too long"))
        return QStringLiteral("Texto longo demais para o campo.");
    if (code == QLatin1String("23502") && diz("null value in column")) {
        const QString coluna = nomeEntreAspas(message, QStringLiteral("column"));
        return QStringLiteral("Preencha o campo %1.").arg(QString(coluna).replace(u'_', u' '));
    }
    if (code == QLatin1String("23514") && message.contains(QLatin1String("violates check constraint"))) {
        // Constraints named by the database after their column: <table>_<column>_check.
        const QString tabela = nomeEntreAspas(message, QStringLiteral("relation"));
        const QString regra = nomeEntreAspas(message, QStringLiteral("constraint"));
        QString coluna;
        // The 7 covers the underscore after the table name and the six characters of "_check".
        // With table produtos and rule produtos_preco_venda_check, mid(9, 11) gives preco_venda,
        // shown as "preco venda". A rule not shaped like this leaves coluna empty and gets the
        // general sentence.
        if (!tabela.isEmpty() && regra.startsWith(tabela + u'_') && regra.endsWith(QLatin1String("_check")))
            coluna = regra.mid(tabela.size() + 1, regra.size() - tabela.size() - 7).replace(u'_', u' ');
        return coluna.isEmpty()
                   ? QStringLiteral("Valor não aceito: confira os campos preenchidos.")
                   : QStringLiteral("Valor não aceito em %1: vazio, longo demais ou fora do permitido.").arg(coluna);
    }
    // One code covers both directions: the database starts with "update or delete" when the record
    // is still referenced, and otherwise the record being saved points to one that does not exist.
    if (code == QLatin1String("23503") && message.contains(QLatin1String("violates foreign key constraint")))
        return diz("update or delete")
                   ? QStringLiteral("Este registro está em uso em outro cadastro e não pode ser excluído.")
                   : QStringLiteral("Registro relacionado não encontrado.");
    if (code == QLatin1String("23505") && diz("duplicate key value"))
        return QStringLiteral("Já existe um registro com estes dados.");
    if (code == QLatin1String("42501") &&
        (diz("permission denied") || message.contains(QLatin1String("row-level security"))))
        return QStringLiteral("Seu usuário não tem permissão para esta operação.");
    // Empty means not recognised, which tells throwPostgrest() to keep the server's own message.
    return {};
}

// Picks the message in three steps: the translated sentence, the server's text, then the bare
// status, such as "Erro 502 do servidor." when a proxy answers with HTML. Code, details and hint
// are passed on untouched, so callers can still branch on them after the message was reworded.
[[noreturn]] void throwPostgrest(const HttpResponse& res)
{
    const QJsonObject e = parseObject(res.body);
    const QString code = e.value(QLatin1String("code")).toString();
    QString message = inputErrorText(code, e.value(QLatin1String("message")).toString());
    if (message.isEmpty())
        message = e.value(QLatin1String("message")).toString();
    if (message.isEmpty())
        message = statusText(res.status);
    throw PostgrestException(message, code, e.value(QLatin1String("details")).toString(),
                             e.value(QLatin1String("hint")).toString(), res.status);
}

[[noreturn]] void throwAuth(const HttpResponse& res)
{
    const QJsonObject e = parseObject(res.body);
    QString message;
    // The auth service names its message differently from one kind of error to another, so the
    // first non-empty string in this order is taken. A value that is not a string reads as empty
    // and is passed over.
    for (const char* k : {"msg", "error_description", "message", "error"}) {
        message = e.value(QLatin1String(k)).toString();
        if (!message.isEmpty())
            break;
    }
    if (message.isEmpty())
        message = statusText(res.status);
    // The newer error_code field is preferred; the older error field stands in when it is absent.
    QString code = e.value(QLatin1String("error_code")).toString();
    if (code.isEmpty())
        code = e.value(QLatin1String("error")).toString();
    throw AuthException(message, res.status, code);
}

[[noreturn]] void throwStorage(const HttpResponse& res)
{
    const QJsonObject e = parseObject(res.body);
    QString message = e.value(QLatin1String("message")).toString();
    if (message.isEmpty())
        message = statusText(res.status);
    throw StorageException(message, res.status, e.value(QLatin1String("error")).toString());
}

// Uses the first label of the host: a host starting with "abc." gives sb-abc-auth-token. Backends
// whose hosts share that label would share the stored session, unless the options set a
// storageKey.
QString defaultStorageKey(const QString& url)
{
    const QString host = QUrl(url).host();
    return QStringLiteral("sb-") + host.section(QLatin1Char('.'), 0, 0) + QStringLiteral("-auth-token");
}

// Reads both a token answer from the server and the JSON written by Session::toJson(). An absolute
// expires_at is preferred; otherwise the lifetime is added to the present time, so expires_in 3600
// received at second 1000 gives 4600. Without both tokens there is no session, since it could be
// neither used nor renewed.
std::optional<Session> sessionFromGrant(const QJsonObject& o)
{
    Session s;
    s.accessToken = o.value(QLatin1String("access_token")).toString();
    s.refreshToken = o.value(QLatin1String("refresh_token")).toString();
    s.tokenType = o.value(QLatin1String("token_type")).toString(QStringLiteral("bearer"));
    s.user = o.value(QLatin1String("user")).toObject();
    const auto expiresAt = o.value(QLatin1String("expires_at"));
    if (expiresAt.isDouble())
        s.expiresAt = qint64(expiresAt.toDouble());
    else
        s.expiresAt = Clock::nowUtc().toSecsSinceEpoch() + o.value(QLatin1String("expires_in")).toInt(3600);
    if (s.accessToken.isEmpty() || s.refreshToken.isEmpty())
        return std::nullopt;
    return s;
}

} // namespace

// ---------------------------------------------------------------- QueryBuilder

struct QueryBuilder::Result
{
    // Held through a shared pointer because a request runs on a copy of the builder: the copy
    // stores the total here and countResult() on the original reads it. It stays empty until an
    // answer brings a readable total.
    std::optional<int> count;
};

QueryBuilder::QueryBuilder(SupabaseClient* client, QString table)
    : m_client(client), m_table(std::move(table)), m_result(std::make_shared<Result>())
{
}

// For a write this also decides the answer: send() asks for the changed rows when columns were
// selected and for an empty body when not.
QueryBuilder& QueryBuilder::select(const QString& columns)
{
    // Blanks outside quotes mean nothing to the server; dropping them keeps the URL short.
    QString compact;
    // Each quote flips this flag, so "a b", c becomes "a b",c and the blank inside the name
    // survives.
    bool quoted = false;
    for (const QChar c : columns) {
        if (c == u'"')
            quoted = !quoted;
        if (!quoted && c.isSpace())
            continue;
        compact += c;
    }
    m_select = compact;
    return *this;
}

// Filters pile up and none replaces another. PostgREST joins them with AND, so gte and lt on the
// same column describe a period.
QueryBuilder& QueryBuilder::addFilter(const QString& col, const QString& expr)
{
    m_filters.append({col, expr});
    return *this;
}

// A list is the one form whose items need quoting. Elsewhere the server takes all that follows the
// operator's dot as the value, so eq with "a,b" is written eq.a,b.
QueryBuilder& QueryBuilder::filter(const QString& col, const QString& op, const QVariant& v)
{
    if (op == QLatin1String("in"))
        return addFilter(col, QStringLiteral("in.") + formatInList(v.toList()));
    return addFilter(col, op + QLatin1Char('.') + filterText(v));
}

QueryBuilder& QueryBuilder::eq(const QString& col, const QVariant& v)
{
    return filter(col, QStringLiteral("eq"), v);
}
QueryBuilder& QueryBuilder::neq(const QString& col, const QVariant& v)
{
    return filter(col, QStringLiteral("neq"), v);
}
QueryBuilder& QueryBuilder::gt(const QString& col, const QVariant& v)
{
    return filter(col, QStringLiteral("gt"), v);
}
QueryBuilder& QueryBuilder::gte(const QString& col, const QVariant& v)
{
    return filter(col, QStringLiteral("gte"), v);
}
QueryBuilder& QueryBuilder::lt(const QString& col, const QVariant& v)
{
    return filter(col, QStringLiteral("lt"), v);
}
QueryBuilder& QueryBuilder::lte(const QString& col, const QVariant& v)
{
    return filter(col, QStringLiteral("lte"), v);
}

// The pattern goes through as given, with % and _ acting as SQL wildcards; a literal one must be
// escaped by the caller.
QueryBuilder& QueryBuilder::like(const QString& col, const QString& pattern)
{
    return filter(col, QStringLiteral("like"), pattern);
}

QueryBuilder& QueryBuilder::ilike(const QString& col, const QString& pattern)
{
    return filter(col, QStringLiteral("ilike"), pattern);
}

// The way to test for null: a null value gives is.null, whereas an SQL equality never matches a
// null column.
QueryBuilder& QueryBuilder::is(const QString& col, const QVariant& v)
{
    return filter(col, QStringLiteral("is"), v);
}

// An empty list gives in.(), which matches no row, so callers need no special case for it.
QueryBuilder& QueryBuilder::in_(const QString& col, const QVariantList& values)
{
    return addFilter(col, QStringLiteral("in.") + formatInList(values));
}

// The negation goes before the operator, giving not.in.(1,2) or not.is.null.
QueryBuilder& QueryBuilder::not_(const QString& col, const QString& op, const QVariant& v)
{
    const QString value = op == QLatin1String("in") ? formatInList(v.toList()) : filterText(v);
    return addFilter(col, QStringLiteral("not.") + op + QLatin1Char('.') + value);
}

// The text is only wrapped in parentheses, so it must already follow the group syntax, as in
// a.eq.1,b.eq.2. Values placed in it should have gone through quoteFilterValue(), or a comma in
// one would start another condition.
QueryBuilder& QueryBuilder::or_(const QString& filters)
{
    return addFilter(QStringLiteral("or"), QLatin1Char('(') + filters + QLatin1Char(')'));
}

// Terms are kept in call order and the first is the main sort key. With nullsFirst unset the
// database decides: PostgreSQL puts nulls last when ascending and first when descending.
QueryBuilder& QueryBuilder::order(const QString& col, bool ascending, std::optional<bool> nullsFirst)
{
    QString term = col + (ascending ? QStringLiteral(".asc") : QStringLiteral(".desc"));
    if (nullsFirst)
        term += *nullsFirst ? QStringLiteral(".nullsfirst") : QStringLiteral(".nullslast");
    m_order << term;
    return *this;
}

QueryBuilder& QueryBuilder::limit(int n)
{
    m_limit = n;
    return *this;
}

// Both ends are included: range(0, 24) gives offset 0 and limit 25. It shares m_limit with
// limit(), so the later of the two calls wins.
QueryBuilder& QueryBuilder::range(int from, int to)
{
    m_offset = from;
    m_limit = to - from + 1;
    return *this;
}

// Like the other write calls, this only records what to do; nothing is sent until one of the
// execute or single methods runs. A builder holds one write, so a later write call replaces this
// one.
QueryBuilder& QueryBuilder::insert(const QJsonValue& rowOrRows)
{
    m_write = Write::Insert;
    m_body = rowOrRows;
    return *this;
}

QueryBuilder& QueryBuilder::update(const QJsonObject& values)
{
    m_write = Write::Update;
    m_body = values;
    return *this;
}

// When onConflict is empty the parameter is left out and PostgREST matches existing rows by
// primary key.
QueryBuilder& QueryBuilder::upsert(const QJsonValue& rowOrRows, const QString& onConflict)
{
    m_write = Write::Upsert;
    m_body = rowOrRows;
    m_onConflict = onConflict;
    return *this;
}

// The filters choose the rows, as they do for update(); with none set, the request addresses the
// whole table.
QueryBuilder& QueryBuilder::remove()
{
    m_write = Write::Delete;
    m_body = QJsonValue();
    return *this;
}

QueryBuilder& QueryBuilder::count()
{
    m_count = true;
    return *this;
}

std::optional<int> QueryBuilder::countResult() const
{
    return m_result->count;
}

// Insert and upsert share POST; the server tells them apart by the Prefer header that send() adds.
QString QueryBuilder::method() const
{
    switch (m_write) {
    case Write::Insert:
    case Write::Upsert:
        return QStringLiteral("POST");
    case Write::Update:
        return QStringLiteral("PATCH");
    case Write::Delete:
        return QStringLiteral("DELETE");
    case Write::None:
        break;
    }
    return QStringLiteral("GET");
}

// Parts that were not set are left out, so the server's defaults apply: all columns, its own order
// and no offset.
QueryParams QueryBuilder::params() const
{
    QueryParams p;
    if (m_select)
        p.append({QStringLiteral("select"), *m_select});
    if (!m_onConflict.isEmpty())
        p.append({QStringLiteral("on_conflict"), m_onConflict});
    p.append(m_filters);
    if (!m_order.isEmpty())
        p.append({QStringLiteral("order"), m_order.join(QLatin1Char(','))});
    if (m_offset)
        p.append({QStringLiteral("offset"), QString::number(*m_offset)});
    if (m_limit)
        p.append({QStringLiteral("limit"), QString::number(*m_limit)});
    return p;
}

QByteArray QueryBuilder::queryString() const
{
    return encodeQuery(params());
}

// Every table request ends up here. With object set, the Accept header asks PostgREST for one bare
// object, and it answers with an error unless exactly one row matches. The builder's members are
// still used after the await, so the callers keep it alive in their own coroutine.
QCoro::Task<QByteArray> QueryBuilder::send(bool object, bool head)
{
    QStringList prefer;
    if (m_write != Write::None)
        prefer << (m_select ? QStringLiteral("return=representation") : QStringLiteral("return=minimal"));
    if (m_write == Write::Upsert)
        prefer << QStringLiteral("resolution=merge-duplicates");
    if (m_count)
        prefer << QStringLiteral("count=exact");

    HttpHeaders headers;
    if (!prefer.isEmpty())
        addHeader(headers, "Prefer", prefer.join(QLatin1Char(',')).toLatin1());
    QByteArray body;
    if (m_write == Write::Insert || m_write == Write::Upsert || m_write == Write::Update) {
        addHeader(headers, "Content-Type", "application/json");
        body = toBody(m_body);
    }
    addHeader(headers, "Accept",
              object ? QByteArray("application/vnd.pgrst.object+json") : QByteArray("application/json"));

    const QByteArray verb = head ? QByteArray("HEAD") : method().toLatin1();
    const QString path = QStringLiteral("/rest/v1/") + QString::fromLatin1(QUrl::toPercentEncoding(m_table));
    const HttpResponse res = co_await m_client->http().send(verb, path, queryString(), headers, body);
    // Checked before countWrite(), so a refused write does not make screens read again.
    if (res.status >= 400)
        throwPostgrest(res);
    if (m_write != Write::None && !head)
        countWrite();
    if (m_count) {
        // Content-Range: 0-24/500, or */500 when no rows came back
        const QByteArray range = res.header("Content-Range");
        const int slash = range.lastIndexOf('/');
        bool ok = false;
        const int total = slash >= 0 ? range.mid(slash + 1).toInt(&ok) : 0;
        m_result->count = ok ? std::optional<int>(total) : std::nullopt;
    }
    co_return res.body;
}

namespace {

// Brings every valid answer to an array: a list as it is, a single object as a list of one, and
// null or a scalar as an empty list. A write that asked for no rows therefore returns an empty
// array, while a body that is not JSON throws.
QCoro::Task<QJsonArray> runExecute(QueryBuilder q, std::function<QCoro::Task<QByteArray>(QueryBuilder&)> send)
{
    const QByteArray body = co_await send(q);
    const auto v = parseJson(body);
    if (!v)
        throw PostgrestException(QStringLiteral("Resposta inválida do servidor."));
    if (v->isArray())
        co_return v->toArray();
    if (v->isObject())
        co_return QJsonArray{v->toObject()};
    co_return QJsonArray();
}

// Uses the code and status PostgREST itself gives when a single-object request does not match one
// row, so callers test for PGRST116 whether the server or this client noticed it.
PostgrestException notOneRow(qsizetype n)
{
    return PostgrestException(QStringLiteral("JSON object requested, multiple (or no) rows returned"),
                              QStringLiteral("PGRST116"), QStringLiteral("The result contains %1 rows").arg(n), {},
                              406);
}

} // namespace

QCoro::Task<QJsonArray> QueryBuilder::execute()
{
    // The builder is copied into the coroutine, so a temporary builder may go away before the answer arrives.
    return runExecute(*this, [](QueryBuilder& q) { return q.send(false, false); });
}

QCoro::Task<QByteArray> QueryBuilder::executeRaw()
{
    // The builder is passed as a parameter and not captured: parameters are copied into the
    // coroutine's frame, while captures live in the lambda object, which is gone once this
    // statement ends. The same form is used in the other methods below that return a lambda's
    // task.
    return [](QueryBuilder q) -> QCoro::Task<QByteArray> { co_return co_await q.send(false, false); }(*this);
}

QCoro::Task<QJsonObject> QueryBuilder::single()
{
    return [](QueryBuilder q) -> QCoro::Task<QJsonObject> {
        // The server is asked for one object and refuses other row counts itself. The array branch
        // below handles a server that sends a list all the same: one row is unwrapped, any other
        // number raises the same error.
        const QByteArray body = co_await q.send(true, false);
        const auto v = parseJson(body);
        if (v && v->isObject())
            co_return v->toObject();
        if (v && v->isArray()) {
            const QJsonArray rows = v->toArray();
            if (rows.size() == 1 && rows.at(0).isObject())
                co_return rows.at(0).toObject();
            throw notOneRow(rows.size());
        }
        throw PostgrestException(QStringLiteral("Resposta inválida do servidor."));
    }(*this);
}

QCoro::Task<std::optional<QJsonObject>> QueryBuilder::maybeSingle()
{
    return [](QueryBuilder q) -> QCoro::Task<std::optional<QJsonObject>> {
        // Asks for a plain list, because a single-object request would turn "no row" into an
        // error. None gives nullopt, one is returned, and more than one throws.
        const QJsonArray rows = co_await runExecute(q, [](QueryBuilder& b) { return b.send(false, false); });
        if (rows.isEmpty())
            co_return std::nullopt;
        if (rows.size() > 1)
            throw notOneRow(rows.size());
        co_return rows.at(0).toObject();
    }(*this);
}

QCoro::Task<int> QueryBuilder::executeCount()
{
    return [](QueryBuilder q) -> QCoro::Task<int> {
        // These settings change the copy only, so the caller's builder can still fetch its rows
        // with its own limit. The total also reaches the original, through the shared Result.
        q.m_count = true;
        if (!q.m_select)
            q.m_select = QStringLiteral("*");
        // limit=0 asks for the total alone; both backends answer it, HEAD is not universally served.
        if (q.m_write == Write::None) {
            q.m_limit = 0;
            q.m_offset.reset();
        }
        co_await q.send(false, false);
        if (!q.m_result->count)
            throw PostgrestException(QStringLiteral("O servidor não informou o total de registros."));
        co_return *q.m_result->count;
    }(*this);
}

// ---------------------------------------------------------------- Session

QString Session::userId() const
{
    return user.value(QLatin1String("id")).toString();
}

QString Session::email() const
{
    return user.value(QLatin1String("email")).toString();
}

// The keys are those of the server's token answer, so sessionFromGrant() can read both. expires_at
// is written as a double because JSON numbers are doubles here; seconds since the epoch fit one
// exactly.
QJsonObject Session::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("access_token"), accessToken);
    o.insert(QStringLiteral("refresh_token"), refreshToken);
    o.insert(QStringLiteral("token_type"), tokenType);
    o.insert(QStringLiteral("expires_at"), double(expiresAt));
    o.insert(QStringLiteral("user"), user);
    return o;
}

std::optional<Session> Session::fromJson(const QJsonObject& o)
{
    // A stored record must carry its expiry time. Without this check sessionFromGrant() would
    // count a lifetime from now, and an old token would look freshly issued.
    if (!o.value(QLatin1String("expires_at")).isDouble())
        return std::nullopt;
    return sessionFromGrant(o);
}

// ---------------------------------------------------------------- AuthClient

AuthClient::AuthClient(SupabaseClient* client) : QObject(client), m_client(client), m_ticker(new QTimer(this))
{
    // The timer is set up but not started; it runs only while there is a session, started by
    // setSession() or restore().
    m_ticker->setInterval(client->options().autoRefreshTickMs);
    connect(m_ticker, &QTimer::timeout, this, &AuthClient::onTick);
}

AuthClient::~AuthClient() = default;

std::optional<Session> AuthClient::currentSession() const
{
    return m_session;
}

std::optional<QJsonObject> AuthClient::currentUser() const
{
    if (!m_session)
        return std::nullopt;
    return m_session->user;
}

// The single place where a session is replaced or ended after start-up. Memory and timer change
// before the first await, so requests made while the store is still being written already use the
// new token. authStateChanged comes last, also when the store failed.
QCoro::Task<void> AuthClient::setSession(std::optional<Session> session)
{
    QPointer<AuthClient> self(this);
    m_session = session;
    if (m_session)
        m_ticker->start();
    else
        m_ticker->stop();
    const QString key = m_client->storageKey();
    try {
        if (session)
            co_await SecureStore::instance().write(
                key, QString::fromUtf8(QJsonDocument(session->toJson()).toJson(QJsonDocument::Compact)));
        else
            co_await SecureStore::instance().remove(key);
    } catch (const std::exception& e) {
        // The session still works for this run; only keeping it for the next one failed.
        qCWarning(lcBackend) << "could not keep the session in the secure store:" << e.what();
    }
    // The client may have been destroyed while the store was working; the guard keeps the signal
    // from being sent on a dead object.
    if (self)
        emit self->authStateChanged();
}

QCoro::Task<Session> AuthClient::signInWithPassword(const QString& email, const QString& password)
{
    return [](AuthClient* self, QString email, QString password) -> QCoro::Task<Session> {
        QJsonObject body;
        body.insert(QStringLiteral("email"), email);
        body.insert(QStringLiteral("password"), password);
        HttpHeaders headers;
        addHeader(headers, "Content-Type", "application/json");
        // The final false sends the anon key as bearer, so a session left from an earlier sign-in
        // plays no part in this one.
        const HttpResponse res = co_await self->m_client->http().send(
            "POST", QStringLiteral("/auth/v1/token"), "grant_type=password", headers, toBody(body), false);
        if (res.status >= 400)
            throwAuth(res);
        const auto session = sessionFromGrant(parseObject(res.body));
        if (!session)
            throw AuthException(QStringLiteral("Resposta de autenticação inválida."), res.status);
        // Awaited before returning, so by the time the caller has its Session the store has been
        // tried and authStateChanged has been sent.
        co_await self->setSession(session);
        co_return *session;
    }(this, email, password);
}

// Asks the server first, because that request needs the token the local session still holds;
// scope=local ends this session and leaves the user's other devices signed in. The local session
// is removed whatever the server says, so signing out works offline.
QCoro::Task<void> AuthClient::signOut()
{
    QPointer<AuthClient> self(this);
    if (m_session) {
        try {
            HttpHeaders headers;
            co_await m_client->http().send("POST", QStringLiteral("/auth/v1/logout"), "scope=local", headers, {});
        } catch (const BackendException&) {
            qCInfo(lcBackend) << "server sign-out failed; removing the local session anyway";
        }
    }
    if (self)
        co_await self->setSession(std::nullopt);
}

QCoro::Task<QJsonObject> AuthClient::updatePassword(const QString& newPassword)
{
    return [](AuthClient* self, QString password) -> QCoro::Task<QJsonObject> {
        // Without a session the request would go out with the anon key, which identifies no user,
        // so it stops here with the 401 a caller would expect.
        if (!self->m_session)
            throw AuthException(QStringLiteral("Usuario nao autenticado."), 401);
        QJsonObject body;
        body.insert(QStringLiteral("password"), password);
        HttpHeaders headers;
        addHeader(headers, "Content-Type", "application/json");
        const HttpResponse res =
            co_await self->m_client->http().send("PUT", QStringLiteral("/auth/v1/user"), {}, headers, toBody(body));
        if (res.status >= 400)
            throwAuth(res);
        const QJsonObject user = parseObject(res.body);
        // The session may have ended during the request, and then there is nothing to update.
        // Otherwise the tokens stay and only the user data is replaced, through setSession() so
        // that the stored copy and listeners follow.
        if (self->m_session) {
            Session s = *self->m_session;
            s.user = user;
            co_await self->setSession(s);
        }
        co_return user;
    }(this, newPassword);
}

QCoro::Task<Session> AuthClient::refreshSession()
{
    QPointer<AuthClient> self(this);
    if (m_refreshing) {
        // One refresh at a time: a refresh token is good for one use.
        co_await qCoro(this, &AuthClient::refreshFinished);
        // The signal comes after success and failure alike, so the outcome is read from the
        // session itself. If the other refresh failed but kept the session, that session is
        // returned as it stands.
        if (!self || !self->m_session)
            throw AuthException(QStringLiteral("Sessão expirada. Entre novamente."), 401);
        // A copy: QCoro's task moves from a non-const lvalue given to co_return, a member included.
        Session current = *self->m_session;
        co_return current;
    }
    // Set before the first await, so a second caller finds it. Both exits must clear it and emit
    // refreshFinished; otherwise waiting callers would never resume and onTick() would stop
    // renewing.
    m_refreshing = true;
    try {
        Session s = co_await doRefresh();
        if (self) {
            self->m_refreshing = false;
            emit self->refreshFinished();
        }
        co_return s;
    } catch (...) {
        if (self) {
            self->m_refreshing = false;
            emit self->refreshFinished();
        }
        throw;
    }
}

// Performs the exchange itself. Call it through refreshSession(), which keeps two exchanges from
// spending the same refresh token.
QCoro::Task<Session> AuthClient::doRefresh()
{
    if (!m_session)
        throw AuthException(QStringLiteral("Usuario nao autenticado."), 401);
    QPointer<AuthClient> self(this);
    // Remembered to recognise, once the answer arrives, whether the session is still the one that
    // asked.
    const QString sent = m_session->refreshToken;
    QJsonObject body;
    body.insert(QStringLiteral("refresh_token"), sent);
    HttpHeaders headers;
    addHeader(headers, "Content-Type", "application/json");
    // Sent with the anon key, since the access token may already have expired; the refresh token
    // in the body is what identifies the session.
    const HttpResponse res = co_await m_client->http().send("POST", QStringLiteral("/auth/v1/token"),
                                                            "grant_type=refresh_token", headers, toBody(body), false);
    if (res.status >= 400)
        throwAuth(res);
    const auto session = sessionFromGrant(parseObject(res.body));
    if (!session)
        throw AuthException(QStringLiteral("Resposta de autenticação inválida."), res.status);
    if (!self)
        co_return *session;
    // Signed out (or in again) while this was asked: the answer renews a session that is over.
    if (!self->m_session)
        throw AuthException(QStringLiteral("Usuario nao autenticado."), 401);
    // If token A was sent and the user signed in again with token B meanwhile, the answer for A is
    // dropped and the session of B is returned and kept.
    if (self->m_session->refreshToken != sent) {
        Session current = *self->m_session;
        co_return current;
    }
    co_await self->setSession(session);
    co_return *session;
}

// The renewal nobody waits for, started by the timer and by restore(). It handles failures itself
// and decides which of them end the session.
QCoro::Task<void> AuthClient::backgroundRefresh()
{
    QPointer<AuthClient> self(this);
    QString tried;
    if (m_session)
        tried = m_session->refreshToken;
    bool refused = false;
    try {
        co_await refreshSession();
    } catch (const AuthException& e) {
        // Only a 4xx counts as a refusal. A 5xx, or a successful status without usable tokens,
        // leaves the session for a later attempt.
        refused = e.status >= 400 && e.status < 500;
    } catch (const std::exception&) {
        // Unreachable backend: keep the session and try again at the next tick.
    }
    // The server refused the refresh token: that session is over, later calls go out as anonymous. A session
    // signed in while the refusal was on its way is another one and stays.
    if (refused && self && self->m_session && self->m_session->refreshToken == tried) {
        qCInfo(lcBackend) << "stored session can no longer be refreshed; dropping it";
        co_await self->setSession(std::nullopt);
    }
}

void AuthClient::onTick()
{
    if (!m_session || m_refreshing)
        return;
    // With expiresAt 1000 the renewal starts at second 910, when 90 are left, and a time already
    // past also qualifies. The timer has to tick more often than the margin for the renewal to
    // come before expiry. The task is not awaited, which is why backgroundRefresh() catches its
    // own errors.
    if (m_session->expiresAt - Clock::nowUtc().toSecsSinceEpoch() <= kExpiryMarginSeconds)
        backgroundRefresh();
}

// Loads the session kept by an earlier run. It sets m_session directly instead of calling
// setSession(), so the same data is not written back and authStateChanged is not sent. A store
// that cannot be read means starting signed out.
QCoro::Task<void> AuthClient::restore()
{
    std::optional<QString> stored;
    try {
        stored = co_await SecureStore::instance().read(m_client->storageKey());
    } catch (const std::exception& e) {
        qCWarning(lcBackend) << "could not read the stored session:" << e.what();
    }
    if (!stored)
        co_return;
    const auto session = Session::fromJson(QJsonDocument::fromJson(stored->toUtf8()).object());
    // A record that is not valid JSON or lacks a token or expiry is deleted, so it is not tried
    // again at each start; failing to delete it is harmless, as it would be rejected again.
    if (!session) {
        try {
            co_await SecureStore::instance().remove(m_client->storageKey());
        } catch (const std::exception&) {
        }
        co_return;
    }
    m_session = session;
    m_ticker->start();
    // Confirm the stored session with the server once start-up has gone on.
    QTimer::singleShot(0, this, [this] { backgroundRefresh(); });
}

// ---------------------------------------------------------------- Storage

StorageBucket::StorageBucket(SupabaseClient* client, QString bucket) : m_client(client), m_bucket(std::move(bucket)) {}

QCoro::Task<QString> StorageBucket::upload(const QString& path, const QByteArray& data, const QString& contentType,
                                           const QString& cacheControl, bool upsert)
{
    return [](SupabaseClient* client, QString bucket, QString path, QByteArray data, QString contentType,
              QString cacheControl, bool upsert) -> QCoro::Task<QString> {
        // cacheControl is a number of seconds as text, sent as max-age. With upsert false, the
        // storage service refuses a path that already exists instead of replacing the file.
        HttpHeaders headers;
        addHeader(headers, "Content-Type",
                  contentType.isEmpty() ? QByteArray("application/octet-stream") : contentType.toLatin1());
        addHeader(headers, "cache-control", "max-age=" + cacheControl.toLatin1());
        addHeader(headers, "x-upsert", upsert ? QByteArray("true") : QByteArray("false"));
        const QString url = QStringLiteral("/storage/v1/object/") + QString::fromLatin1(encodeObjectPath(bucket)) +
                            QLatin1Char('/') + QString::fromLatin1(encodeObjectPath(path));
        const HttpResponse res = co_await client->http().send("POST", url, {}, headers, data);
        if (res.status >= 400)
            throwStorage(res);
        countWrite();
        const QString key = parseObject(res.body).value(QLatin1String("Key")).toString();
        // If the server does not report the key, it is put together as bucket/path, unencoded, the
        // form the service itself uses.
        co_return key.isEmpty() ? bucket + QLatin1Char('/') + path : key;
    }(m_client, m_bucket, path, data, contentType, cacheControl, upsert);
}

QCoro::Task<QByteArray> StorageBucket::download(const QString& path)
{
    return [](SupabaseClient* client, QString bucket, QString path) -> QCoro::Task<QByteArray> {
        const QString url = QStringLiteral("/storage/v1/object/") + QString::fromLatin1(encodeObjectPath(bucket)) +
                            QLatin1Char('/') + QString::fromLatin1(encodeObjectPath(path));
        const HttpResponse res = co_await client->http().send("GET", url, {}, {}, {});
        if (res.status >= 400)
            throwStorage(res);
        co_return res.body;
    }(m_client, m_bucket, path);
}

QCoro::Task<QString> StorageBucket::createSignedUrl(const QString& path, int expiresInSeconds)
{
    // Although it is a POST, signing a link changes no business data, so countWrite() is not
    // called.
    return [](SupabaseClient* client, QString bucket, QString path, int expiresIn) -> QCoro::Task<QString> {
        QJsonObject body;
        body.insert(QStringLiteral("expiresIn"), expiresIn);
        HttpHeaders headers;
        addHeader(headers, "Content-Type", "application/json");
        const QString url = QStringLiteral("/storage/v1/object/sign/") + QString::fromLatin1(encodeObjectPath(bucket)) +
                            QLatin1Char('/') + QString::fromLatin1(encodeObjectPath(path));
        const HttpResponse res = co_await client->http().send("POST", url, {}, headers, toBody(body));
        if (res.status >= 400)
            throwStorage(res);
        const QJsonObject o = parseObject(res.body);
        // The answer's field is accepted in either spelling.
        QString signedPath = o.value(QLatin1String("signedURL")).toString();
        if (signedPath.isEmpty())
            signedPath = o.value(QLatin1String("signedUrl")).toString();
        if (signedPath.isEmpty())
            throw StorageException(QStringLiteral("O servidor não devolveu o link do arquivo."), res.status);
        if (signedPath.startsWith(QLatin1String("http")))
            co_return signedPath;
        // A relative link is placed under the storage root. Trailing slashes are cut from the base
        // and one is added before the path if it has none, so the parts join with exactly one.
        QString base = client->options().url;
        while (base.endsWith(QLatin1Char('/')))
            base.chop(1);
        co_return base + QStringLiteral("/storage/v1") +
            (signedPath.startsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) + signedPath;
    }(m_client, m_bucket, path, expiresInSeconds);
}

// Only builds the address, with no request made: it does not show whether the file exists or the
// bucket is public.
QString StorageBucket::getPublicUrl(const QString& path) const
{
    QString base = m_client->options().url;
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base + QStringLiteral("/storage/v1/object/public/") + QString::fromLatin1(encodeObjectPath(m_bucket)) +
           QLatin1Char('/') + QString::fromLatin1(encodeObjectPath(path));
}

QCoro::Task<void> StorageBucket::remove(const QStringList& paths)
{
    return [](SupabaseClient* client, QString bucket, QStringList paths) -> QCoro::Task<void> {
        QJsonObject body;
        // The paths travel in a JSON body and not in the URL, so they are not percent-encoded. One
        // request removes them all and counts as one write.
        body.insert(QStringLiteral("prefixes"), QJsonArray::fromStringList(paths));
        HttpHeaders headers;
        addHeader(headers, "Content-Type", "application/json");
        const QString url = QStringLiteral("/storage/v1/object/") + QString::fromLatin1(encodeObjectPath(bucket));
        const HttpResponse res = co_await client->http().send("DELETE", url, {}, headers, toBody(body));
        if (res.status >= 400)
            throwStorage(res);
        countWrite();
    }(m_client, m_bucket, paths);
}

// ---------------------------------------------------------------- Functions

QCoro::Task<QJsonValue> FunctionsClient::invoke(const QString& name, const QJsonValue& body)
{
    return [](SupabaseClient* client, QString name, QJsonValue body) -> QCoro::Task<QJsonValue> {
        HttpHeaders headers;
        QByteArray payload;
        // A null or undefined body sends an empty request without a content type, rather than the
        // text "null".
        if (!body.isUndefined() && !body.isNull()) {
            addHeader(headers, "Content-Type", "application/json");
            payload = toBody(body);
        }
        const QString path = QStringLiteral("/functions/v1/") + QString::fromLatin1(QUrl::toPercentEncoding(name));
        const HttpResponse res = co_await client->http().send("POST", path, {}, headers, payload);
        QJsonValue decoded;
        if (res.header("Content-Type").contains("json")) {
            const auto v = parseJson(res.body);
            // An answer labelled JSON that does not parse is kept as text, so the caller or the
            // error message can still show it. An empty answer of another type leaves decoded
            // null.
            decoded = v ? *v : QJsonValue(QString::fromUtf8(res.body));
        } else if (!res.body.isEmpty()) {
            decoded = QString::fromUtf8(res.body);
        }
        // Stricter than the other services here, which fail from 400 on: anything outside 200 to
        // 299 is an error.
        if (res.status < 200 || res.status > 299) {
            QString message;
            if (decoded.isObject()) {
                message = decoded.toObject().value(QLatin1String("error")).toString();
                if (message.isEmpty())
                    message = decoded.toObject().value(QLatin1String("message")).toString();
            } else if (decoded.isString()) {
                // Cut to 300 characters so that a whole error page does not end up on screen.
                message = decoded.toString().left(300);
            }
            if (message.isEmpty())
                message = QStringLiteral("A função %1 falhou (%2 %3).").arg(name).arg(res.status).arg(res.reasonPhrase);
            throw FunctionException(message, res.status, decoded, res.reasonPhrase);
        }
        // The functions create logins, reset passwords, delete accounts: taken as writes.
        countWrite();
        co_return decoded;
    }(m_client, name, body);
}

// Takes only the path and query from the link and sends them to the configured backend. The
// session is left out because the link's own query carries the permission. An error status gives
// an empty array instead of an exception, so callers should treat empty as not available; a
// network failure still throws.
QCoro::Task<QByteArray> StorageClient::downloadSignedUrl(const QString& signedUrl)
{
    return [](SupabaseClient* client, QString url) -> QCoro::Task<QByteArray> {
        // The signed address is on our backend, so it is fetched through the client (its TLS settings).
        const QUrl u(url);
        const QString path = u.path(QUrl::FullyEncoded);
        const QByteArray query = u.query(QUrl::FullyEncoded).toLatin1();
        const HttpResponse r =
            co_await client->http().send(QByteArray("GET"), path, query, HttpHeaders(), QByteArray(), false);
        co_return r.status >= 200 && r.status < 300 ? r.body : QByteArray();
    }(m_client, signedUrl);
}

// ---------------------------------------------------------------- SupabaseClient

SupabaseClient::SupabaseClient(const ClientOptions& options)
    : m_options(options),
      m_http(std::make_unique<BackendHttp>(QUrl(options.url), options.anonKey, options.caFile, options.timeoutMs)),
      m_auth(nullptr), m_storage(this), m_functions(this)
{
    // Settled before AuthClient is created, since the session is read and saved under this key.
    if (m_options.storageKey.isEmpty())
        m_options.storageKey = defaultStorageKey(m_options.url);
    // Public files of a local install (the company logo) come from this backend, under the same root.
    NetworkImage::setExtraCaFile(m_options.caFile);
    m_auth = new AuthClient(this);
    // Asked at each request, so a renewed token is used without telling BackendHttp. An empty
    // answer makes it fall back to the anon key, which also covers the time after AuthClient is
    // gone, seen through the QPointer.
    m_http->setAccessTokenSource([auth = QPointer<AuthClient>(m_auth)] {
        if (auth && auth->currentSession())
            return auth->currentSession()->accessToken;
        return QString();
    });
}

SupabaseClient::~SupabaseClient() = default;

// Creates the client and may be called again to replace it; references obtained from an earlier
// call end with the old one. The static makes sure the shutdown routine is registered only once.
SupabaseClient& SupabaseClient::initialize(const ClientOptions& options)
{
    auto& slot = clientSlot();
    static const bool cleanupRegistered = [] {
        // Go before the application object does: the network layer cannot outlive it.
        qAddPostRoutine([] { clientSlot().reset(); });
        return true;
    }();
    Q_UNUSED(cleanupRegistered);
    slot.reset(new SupabaseClient(options));
    // Waits for the store to be read, so the first screen already knows whether someone is signed
    // in. The check with the server comes later and does not hold up the start.
    QCoro::waitFor(slot->m_auth->restore());
    return *slot;
}

// Ends the program if there is no client, which is also the case after the shutdown routine has
// run; code that may run that early or late should ask isInitialized() first.
SupabaseClient& SupabaseClient::instance()
{
    auto& slot = clientSlot();
    if (!slot)
        qFatal("SupabaseClient::instance() before initialize()");
    return *slot;
}

bool SupabaseClient::isInitialized()
{
    return clientSlot() != nullptr;
}

bool SupabaseClient::isReadOnlyRpc(const QString& fn)
{
    return readOnlyRpcNames().contains(fn);
}

QStringList SupabaseClient::readOnlyRpcs()
{
    // Sorted because a QSet has no fixed order, so the list comes out the same each time.
    QStringList out(readOnlyRpcNames().begin(), readOnlyRpcNames().end());
    out.sort();
    return out;
}

// The builder keeps a plain pointer to this client, so it must not be used after the client is
// replaced or destroyed.
QueryBuilder SupabaseClient::from(const QString& table)
{
    return QueryBuilder(this, table);
}

QCoro::Task<QJsonValue> SupabaseClient::rpc(const QString& fn, const QJsonObject& params)
{
    // Read-only functions are called by POST as well, with their arguments in the JSON body; only
    // the name decides whether the call counts as a write.
    return [](SupabaseClient* self, QString fn, QJsonObject params) -> QCoro::Task<QJsonValue> {
        HttpHeaders headers;
        addHeader(headers, "Content-Type", "application/json");
        const QString path = QStringLiteral("/rest/v1/rpc/") + QString::fromLatin1(QUrl::toPercentEncoding(fn));
        const HttpResponse res = co_await self->http().send("POST", path, {}, headers, toBody(params));
        if (res.status >= 400)
            throwPostgrest(res);
        if (!isReadOnlyRpc(fn))
            countWrite();
        // The result may be any JSON value: a function returning a boolean gives true or false,
        // and one with an empty answer gives null.
        const auto v = parseJson(res.body);
        if (!v)
            throw PostgrestException(QStringLiteral("Resposta inválida do servidor."));
        co_return *v;
    }(this, fn, params);
}

} // namespace sb
