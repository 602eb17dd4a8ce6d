/*
 * Answers who is signed in and runs the account operations against the backend. The identity
 * getters go through lookupRecord(), which serves a record from the shared cache, joins a lookup
 * already running, or starts one on the current IdentitySource. Cache and source are shared by the
 * whole process, so a change of user has to reset the cache; sign-in and sign-out do this before
 * their first wait. The remaining operations call backend functions directly and turn refusals
 * into exceptions.
 */
#include "auth_service.h"

#include "backend/backend_http.h"
#include "backend/supabase_client.h"
#include "offline_service.h"
#include "platform/clock.h"

#include <QCoro/QCoroSignal>
#include <QJsonDocument>
#include <QObject>

namespace {

// One lookup in flight; every caller that arrives meanwhile waits for the same answer.
class Lookup final : public QObject
{
    Q_OBJECT
public:
    // Set before finished() is emitted. A caller arriving afterwards must look at it, because the
    // signal isn't repeated.
    bool done = false;
    std::optional<QJsonObject> result;
    // Kept so that each waiting caller gets the same exception, not just the one that started the
    // lookup.
    std::exception_ptr error;
signals:
    void finished();
};

struct IdentityCache
{
    // The auth user id the records belong to; empty after a reset without a user.
    QString owner;
    // One stamp for both records, set when an owner is given and again when a lookup succeeds. It
    // is invalid while there is no owner.
    QDateTime time;
    std::optional<QJsonObject> empresaUsuario;
    std::optional<QJsonObject> plataformaUsuario;
    std::shared_ptr<Lookup> empresaLookup;
    std::shared_ptr<Lookup> plataformaLookup;
    // Raised by every reset, so a lookup that started before it never fills the new owner's cache.
    quint64 generation = 0;
};

IdentityCache& cache()
{
    // One instance for the process. Nothing here locks, so callers have to stay on one thread.
    static IdentityCache c;
    return c;
}

// Shared, so a lookup still running keeps its source even when a test swaps it.
std::shared_ptr<IdentitySource>& sourceSlot()
{
    static std::shared_ptr<IdentitySource> s;
    return s;
}

void resetCache(const QString& owner)
{
    IdentityCache& c = cache();
    // The generation has to survive the replacement of the whole struct, or an old lookup could
    // mistake the new cache for its own. Lookups still running lose their slot here but live on
    // through the pointers held by their coroutines.
    const quint64 generation = c.generation + 1;
    c = IdentityCache{};
    c.generation = generation;
    c.owner = owner;
    if (!owner.isEmpty())
        c.time = Clock::now();
}

bool cacheIsValid(const QString& userId)
{
    const IdentityCache& c = cache();
    // The lifetime is exclusive: a record 299999 ms old is served, one of 300000 ms is not. The
    // validity check also rejects the cache left by a reset without an owner.
    return c.owner == userId && c.time.isValid() && c.time.msecsTo(Clock::now()) < AuthService::kCacheLifetimeMs;
}

enum class Record { Empresa, Plataforma };

std::optional<QJsonObject>& storedRecord(Record r)
{
    return r == Record::Empresa ? cache().empresaUsuario : cache().plataformaUsuario;
}

std::shared_ptr<Lookup>& lookupSlot(Record r)
{
    return r == Record::Empresa ? cache().empresaLookup : cache().plataformaLookup;
}

// The answer of a finished lookup for the user who asked; nothing when the session has meanwhile passed to
// someone else, so one user's record never reaches another.
std::optional<QJsonObject> served(const Lookup& lookup, const QString& userId, IdentitySource* source)
{
    // A failure is thrown before the user is compared, so it reaches the caller even if the
    // session has changed.
    if (lookup.error)
        std::rethrow_exception(lookup.error);
    if (source->currentUserId() != userId)
        return std::nullopt;
    return lookup.result;
}

QCoro::Task<std::optional<QJsonObject>> lookupRecord(Record which, bool forceRefresh,
                                                     std::shared_ptr<IdentitySource> source)
{
    // Taken before any wait; served() later compares it with the user of that moment.
    const QString userId = source->currentUserId();
    if (userId.isEmpty())
        co_return std::nullopt;

    if (!forceRefresh && cacheIsValid(userId)) {
        // A lookup that found no record leaves this empty, so "none" isn't remembered and the next
        // call asks the backend again.
        if (const auto& stored = storedRecord(which)) {
            // Copied because the reference points into the shared cache, which a later reset
            // overwrites.
            std::optional<QJsonObject> copy = stored;
            co_return copy;
        }
    }
    // A forced refresh discards both records and both slots, so it starts its own lookup instead
    // of joining one that may hold older data. A cache that has merely expired isn't reset, so
    // callers can still share a running lookup.
    if (cache().owner != userId || forceRefresh)
        resetCache(userId);
    // The local pointer keeps the lookup alive during the wait, even if a reset empties the slot.
    if (std::shared_ptr<Lookup> running = lookupSlot(which)) {
        if (!running->done)
            co_await qCoro(running.get(), &Lookup::finished);
        std::optional<QJsonObject> answer = served(*running, userId, source.get());
        co_return answer;
    }

    auto lookup = std::make_shared<Lookup>();
    // Registered before the first wait, so that callers arriving meanwhile find it and don't send
    // a second query.
    lookupSlot(which) = lookup;
    const quint64 generation = cache().generation;
    try {
        if (which == Record::Empresa)
            lookup->result = co_await source->buscarEmpresaUsuario(userId);
        else
            lookup->result = co_await source->buscarPlataformaUsuario(userId);
    } catch (...) {
        // Stored rather than thrown at once, because the steps below must still free the slot and
        // wake the waiting callers.
        lookup->error = std::current_exception();
    }
    lookup->done = true;
    // Example: a lookup starts at generation 4 and a sign-out raises it to 5. The late answer is
    // then not stored, and the slot, which may belong to a newer lookup, is left alone.
    if (cache().generation == generation && lookupSlot(which) == lookup) {
        // Freed after a failure too, so the next call tries again instead of receiving the old
        // error.
        lookupSlot(which).reset();
        if (!lookup->error) {
            storedRecord(which) = lookup->result;
            cache().time = Clock::now();
        }
    }
    // Emitted only once the cache is updated, so a resumed caller that asks again finds the new
    // state.
    emit lookup->finished();
    std::optional<QJsonObject> answer = served(*lookup, userId, source.get());
    co_return answer;
}

QString errorText(const QJsonValue& answer)
{
    if (answer.isObject()) {
        const QJsonValue e = answer.toObject().value(QStringLiteral("error"));
        if (!e.isUndefined() && !e.isNull()) {
            // A text error is used as it is, and an object is shown as its JSON text.
            const QString text = e.isString() ? e.toString() : QString::fromUtf8(QJsonDocument(e.toObject()).toJson());
            if (!text.isEmpty())
                return text;
        }
    }
    return {};
}

// The function's answer map when it says success; otherwise its error text or the fallback sentence.
QJsonObject requireSuccess(const QJsonValue& answer, const QString& fallback)
{
    // Only the JSON boolean true counts as success; the text "true" or the number 1 is treated as
    // a refusal.
    if (answer.isObject() && answer.toObject().value(QStringLiteral("success")).toBool(false))
        return answer.toObject();
    const QString text = errorText(answer);
    throw sb::BackendException(text.isEmpty() ? fallback : text);
}

} // namespace

IdentitySource::~IdentitySource() = default;

std::shared_ptr<IdentitySource> AuthService::source()
{
    auto& slot = sourceSlot();
    // Created on first use, and again after a test has set a null source.
    if (!slot)
        slot = std::make_shared<BackendIdentitySource>();
    return slot;
}

void AuthService::setIdentitySourceForTests(std::unique_ptr<IdentitySource> source)
{
    sourceSlot() = std::move(source);
    // Records read from the previous source must not be served for the new one.
    resetCache({});
}

void AuthService::clearCache()
{
    resetCache({});
}

std::optional<QJsonObject> AuthService::currentUser() const
{
    if (!sb::SupabaseClient::isInitialized())
        return std::nullopt;
    return sb::SupabaseClient::instance().auth().currentUser();
}

QCoro::Task<std::optional<QJsonObject>> AuthService::getEmpresaUsuarioLogado(bool forceRefresh)
{
    std::shared_ptr<IdentitySource> from = source();
    std::optional<QJsonObject> record = co_await lookupRecord(Record::Empresa, forceRefresh, from);
    co_return record;
}

QCoro::Task<std::optional<QJsonObject>> AuthService::getPlataformaUsuarioLogado()
{
    std::shared_ptr<IdentitySource> from = source();
    std::optional<QJsonObject> record = co_await lookupRecord(Record::Plataforma, false, from);
    co_return record;
}

QCoro::Task<QString> AuthService::getEmpresaIdUsuarioLogado()
{
    const auto record = co_await getEmpresaUsuarioLogado();
    if (!record)
        co_return QString();
    // An `empresa_id` that is missing or not a text gives the same null text as having no record.
    const QJsonValue id = record->value(QStringLiteral("empresa_id"));
    co_return id.isString() ? id.toString() : QString();
}

QCoro::Task<sb::Session> AuthService::signIn(QString email, QString password)
{
    // Cleared before the attempt, so even a failed sign-in leaves no earlier identity in the
    // cache.
    clearCache();
    const QString trimmed = email.trimmed();
    sb::Session session = co_await sb::SupabaseClient::instance().auth().signInWithPassword(trimmed, password);
    co_return session;
}

QCoro::Task<void> AuthService::signOut()
{
    clearCache();
    // The device data is removed while the session still exists. If this throws, the backend
    // sign-out isn't reached.
    co_await OfflineService::instance().clearCurrentUserCache();
    co_await sb::SupabaseClient::instance().auth().signOut();
}

QCoro::Task<bool> AuthService::signOutConfirmingDiscard(ConfirmDiscard confirmDiscard)
{
    const bool prosseguir = co_await OfflineService::instance().prepareSignOut(std::move(confirmDiscard));
    if (!prosseguir)
        co_return false;
    co_await signOut();
    co_return true;
}

QCoro::Task<void> AuthService::alterarMinhaSenha(QString novaSenha)
{
    auto& client = sb::SupabaseClient::instance();
    if (!client.auth().currentSession())
        throw sb::AuthException(QStringLiteral("Usuario nao autenticado."));
    // The order matters: the initial password change is marked as concluded only after the backend
    // has accepted the new password.
    co_await client.auth().updatePassword(novaSenha);
    co_await client.rpc(QStringLiteral("concluir_troca_senha_inicial"));
    // The cached company-user record carries `deve_alterar_senha`, which has to be read again
    // after the change.
    clearCache();
}

QCoro::Task<void> AuthService::solicitarSenhaFuncionario(QString email)
{
    // Only a 200 counts here, so the raw answer is read instead of the functions client's.
    QJsonObject body;
    body.insert(QStringLiteral("email"), email.trimmed().toLower());
    sb::HttpHeaders headers;
    headers.append({QByteArray("Content-Type"), QByteArray("application/json")});
    const sb::HttpResponse res = co_await sb::SupabaseClient::instance().http().send(
        QByteArray("POST"), QStringLiteral("/functions/v1/solicitar-senha-funcionario"), QByteArray(), headers,
        QJsonDocument(body).toJson(QJsonDocument::Compact));
    // Two kinds of failure are kept apart: a status outside 2xx gives a FunctionException with
    // status and body, while another 2xx such as 202 gives the plain message below.
    if (res.status < 200 || res.status > 299) {
        QJsonParseError parseError;
        const QJsonDocument doc = QJsonDocument::fromJson(res.body, &parseError);
        // The body is passed on as an object or array when it parses as JSON, otherwise as raw
        // text, so the caller can still show what the server said.
        const QJsonValue decoded = parseError.error == QJsonParseError::NoError
                                       ? (doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array()))
                                       : QJsonValue(QString::fromUtf8(res.body));
        throw sb::FunctionException(QStringLiteral("Edge Function returned a non-2xx status code"), res.status, decoded,
                                    res.reasonPhrase);
    }
    if (res.status != 200)
        throw sb::BackendException(QStringLiteral("Não foi possível enviar a solicitação."));
}

QCoro::Task<void> AuthService::solicitarCadastroCliente(QString nome, QString empresa, QString telefone, QString email,
                                                        QString canalSenha, QString tipoSolicitacao)
{
    QJsonObject body;
    body.insert(QStringLiteral("nome"), nome.trimmed());
    body.insert(QStringLiteral("empresa"), empresa.trimmed());
    body.insert(QStringLiteral("telefone"), telefone.trimmed());
    body.insert(QStringLiteral("email"), email.trimmed().toLower());
    body.insert(QStringLiteral("canal_senha"), canalSenha);
    body.insert(QStringLiteral("tipo_solicitacao"), tipoSolicitacao);
    const QJsonValue answer =
        co_await sb::SupabaseClient::instance().functions().invoke(QStringLiteral("solicitar-cadastro"), body);
    // Called only for its check; the returned map isn't needed, but an answer without success
    // throws.
    requireSuccess(answer, QStringLiteral("Não foi possível enviar a solicitação."));
}

QCoro::Task<QJsonObject> AuthService::solicitarExclusaoConta()
{
    const QJsonValue answer =
        co_await sb::SupabaseClient::instance().functions().invoke(QStringLiteral("solicitar-exclusao-conta"));
    // The whole answer goes back to the caller, not just the success flag.
    co_return requireSuccess(answer, QStringLiteral("Não foi possível solicitar a exclusão."));
}

QCoro::Task<void> AuthService::cancelarExclusaoConta(QString solicitacaoId)
{
    QJsonObject body;
    body.insert(QStringLiteral("solicitacao_id"), solicitacaoId);
    const QJsonValue answer =
        co_await sb::SupabaseClient::instance().functions().invoke(QStringLiteral("cancelar-exclusao-conta"), body);
    requireSuccess(answer, QStringLiteral("Não foi possível cancelar a exclusão."));
}

QString BackendIdentitySource::currentUserId()
{
    if (!sb::SupabaseClient::isInitialized())
        return {};
    // Without a session the id is empty, which makes lookupRecord() answer "none" without asking
    // the backend.
    const auto session = sb::SupabaseClient::instance().auth().currentSession();
    return session ? session->userId() : QString();
}

QCoro::Task<std::optional<QJsonObject>> BackendIdentitySource::buscarEmpresaUsuario(QString authUserId)
{
    auto& client = sb::SupabaseClient::instance();
    auto query = client.from(QStringLiteral("empresa_usuarios"))
                     .select(QStringLiteral("id,empresa_id,nome,email,perfil,perfil_id,status,ativo,cor_agenda,"
                                            "deve_alterar_senha"))
                     .eq(QStringLiteral("auth_user_id"), authUserId);
    const auto row = co_await query.maybeSingle();
    if (!row)
        co_return std::nullopt;
    QJsonObject record = *row;
    const QString empresaId = record.value(QStringLiteral("empresa_id")).toString();
    // The company's display fields are merged into the user's record. If the company isn't found,
    // the record is still returned without them.
    if (!empresaId.isEmpty()) {
        auto empresaQuery = client.from(QStringLiteral("empresas"))
                                .select(QStringLiteral("id,nome_fantasia,razao_social,logo_url,modo_os"))
                                .eq(QStringLiteral("id"), empresaId);
        const auto empresa = co_await empresaQuery.maybeSingle();
        if (empresa) {
            // The company's `id` is left out of this list because it would overwrite the user's
            // own `id`.
            for (const char* key : {"nome_fantasia", "razao_social", "logo_url", "modo_os"})
                record.insert(QLatin1String(key), empresa->value(QLatin1String(key)));
        }
    }
    co_return record;
}

QCoro::Task<std::optional<QJsonObject>> BackendIdentitySource::buscarPlataformaUsuario(QString authUserId)
{
    auto query = sb::SupabaseClient::instance()
                     .from(QStringLiteral("plataforma_usuarios"))
                     .select(QStringLiteral("id,nome,email,tipo,ativo"))
                     .eq(QStringLiteral("auth_user_id"), authUserId);
    // No row gives an empty optional, the normal answer for a user who isn't a platform operator.
    std::optional<QJsonObject> row = co_await query.maybeSingle();
    co_return row;
}

#include "auth_service.moc"

std::optional<sb::Session> AuthService::sessaoAtual()
{
    if (!sb::SupabaseClient::isInitialized())
        return std::nullopt;
    return sb::SupabaseClient::instance().auth().currentSession();
}
