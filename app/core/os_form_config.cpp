/*
 * Decides which optional fields the service-order form shows, as one boolean for each catalogue
 * key. load resolves the user's scope, reads the device copy, then prefers the company's row and
 * writes it back to the device; save and reset change the device first and the company second.
 * Throughout, a key without a stored boolean counts as true. The scope has to be resolved before a
 * preference is touched, because it is part of the preference's name.
 */
#include "os_form_config.h"

#include "backend/supabase_client.h"
#include "form_config_service.h"
#include "platform/preferences.h"

namespace {

// The key is the name used both in the company's JSON and in the preference names, so changing one
// drops the choices stored under it.
struct Field
{
    const char* key;
    QString label;
    QString description;
};

// The order here is the order of keys(). A new entry joins the defaults, the reading and the
// saving by itself, since their loops run over keys().
const QList<Field>& catalogue()
{
    static const QList<Field> f{
        {"equipamento", QStringLiteral("Equipamento"), QStringLiteral("Campo para informar o equipamento atendido.")},
        {"marca", QStringLiteral("Marca"), QStringLiteral("Marca do equipamento.")},
        {"modelo", QStringLiteral("Modelo"), QStringLiteral("Modelo do equipamento.")},
        {"numeroSerie", QStringLiteral("Número de série"), QStringLiteral("Identificação ou número de série.")},
        {"defeitoRelatado", QStringLiteral("Defeito relatado"),
         QStringLiteral("Descrição inicial do problema relatado.")},
        {"diagnostico", QStringLiteral("Diagnóstico"), QStringLiteral("Diagnóstico técnico do atendimento.")},
        {"solucao", QStringLiteral("Solução"), QStringLiteral("Solução aplicada no serviço.")},
        {"descontoPercentual", QStringLiteral("Desconto %"), QStringLiteral("Campo de desconto em percentual.")},
        {"descontoValor", QStringLiteral("Desconto valor"), QStringLiteral("Campo de desconto em dinheiro.")},
        {"observacaoInterna", QStringLiteral("Observação interna"),
         QStringLiteral("Observação visível somente para a equipe.")},
        {"observacaoCliente", QStringLiteral("Observação cliente"),
         QStringLiteral("Observação que pode aparecer para o cliente.")},
        {"ativo", QStringLiteral("Ativo"), QStringLiteral("Controle para ativar ou desativar a OS.")},
    };
    return f;
}

// The pointer leads into the static list, so it stays valid after the call. An unknown key gives
// null, which label and description turn into an empty string.
const Field* find(const QString& key)
{
    for (const auto& f : catalogue())
        if (key == QLatin1String(f.key))
            return &f;
    return nullptr;
}

// Takes the object by value so that the coroutine owns it across the wait. load passes true when
// it seeds the company from a device; save and reset pass false.
QCoro::Task<void> merge(QJsonObject campos, bool preservarExistentes)
{
    QJsonObject params;
    params.insert(QStringLiteral("p_campos"), campos);
    params.insert(QStringLiteral("p_updated_at"), formConfigTimestamp());
    params.insert(QStringLiteral("p_preservar_existentes"), preservarExistentes);
    co_await sb::SupabaseClient::instance().rpc(QStringLiteral("mesclar_campos_formulario"), params);
}

} // namespace

const QStringList& OsFormConfig::keys()
{
    static const QStringList k = [] {
        QStringList out;
        for (const auto& f : catalogue())
            out.append(QLatin1String(f.key));
        return out;
    }();
    return k;
}

QString OsFormConfig::label(const QString& key)
{
    const Field* f = find(key);
    return f ? f->label : QString();
}

QString OsFormConfig::description(const QString& key)
{
    const Field* f = find(key);
    return f ? f->description : QString();
}

QJsonObject OsFormConfig::defaults()
{
    QJsonObject out;
    for (const QString& key : keys())
        out.insert(key, true);
    return out;
}

QString OsFormConfig::prefKey(const QString& scope, const QString& key)
{
    // Scope "abc" and key "marca" give "os_form_field_abc_marca".
    return QStringLiteral("os_form_field_") + scope + QLatin1Char('_') + key;
}

QJsonObject OsFormConfig::readLocal(Preferences& prefs, const QString& scope)
{
    QJsonObject out;
    for (const QString& key : keys())
        out.insert(key, prefs.getBool(prefKey(scope, key), true));
    return out;
}

void OsFormConfig::salvarLocal(Preferences& prefs, const QString& scope, const QJsonObject& values)
{
    for (const QString& key : keys()) {
        const QJsonValue v = values.value(key);
        prefs.setBool(prefKey(scope, key), v.isBool() ? v.toBool() : true);
    }
}

std::optional<QJsonObject> OsFormConfig::fromCampos(const QJsonValue& campos)
{
    if (!campos.isObject())
        return std::nullopt;
    const QJsonObject remote = campos.toObject();
    QJsonObject out;
    for (const QString& key : keys()) {
        const QJsonValue v = remote.value(key);
        // With {"marca": false, "modelo": "x"} the result has marca false and modelo true, like
        // the keys that are missing; names outside the catalogue are dropped.
        out.insert(key, v.isBool() ? v.toBool() : true);
    }
    return out;
}

QCoro::Task<QJsonObject> OsFormConfig::load()
{
    const FormConfigEscopo escopo = co_await FormConfigEscopo::resolve();
    Preferences& prefs = Preferences::instance();
    const QJsonObject local = readLocal(prefs, escopo.deviceScope());
    // Without a known company there is no row to ask for, so the device copy is the answer.
    if (escopo.lookupFailed || escopo.empresaId.isEmpty())
        co_return local;

    std::optional<QJsonObject> result;
    try {
        auto query = sb::SupabaseClient::instance().from(QStringLiteral("empresa_os_config"));
        query.select(QStringLiteral("campos")).eq(QStringLiteral("empresa_id"), escopo.empresaId);
        const std::optional<QJsonObject> row = co_await query.maybeSingle();
        // A missing row and a row whose campos is not an object both leave result empty, which is
        // what allows the seeding below.
        if (row)
            result = fromCampos(row->value(QStringLiteral("campos")));
        const QString perfil =
            escopo.usuario ? escopo.usuario->value(QStringLiteral("perfil")).toString().toUpper() : QString();
        // The first administrator to open the form gives the company this device's choices.
        if (!result && perfil == QLatin1String("ADMIN"))
            co_await merge(local, true);
    } catch (...) {
        // The device copy stands in while the company's cannot be read or seeded.
    }
    // Also reached after a successful seeding: the company was just given these same values.
    if (!result)
        co_return local;
    salvarLocal(prefs, escopo.deviceScope(), *result);
    co_return *result;
}

QCoro::Task<void> OsFormConfig::save(QJsonObject values)
{
    // Completed before the first wait, so the device and the company receive the same full set
    // even when the caller passes a few keys.
    QJsonObject normalized;
    for (const QString& key : keys()) {
        const QJsonValue v = values.value(key);
        normalized.insert(key, v.isBool() ? v.toBool() : true);
    }
    const FormConfigEscopo escopo = co_await FormConfigEscopo::resolve();
    Preferences& prefs = Preferences::instance();
    salvarLocal(prefs, escopo.deviceScope(), normalized);
    // A lookup that worked and found no company leaves nothing more to write. A failed one goes
    // on, so that its failure reaches the caller below.
    if (!escopo.lookupFailed && escopo.empresaId.isEmpty())
        co_return;

    std::exception_ptr failure = escopo.failure;
    if (!failure) {
        try {
            co_await merge(normalized, false);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (failure) // the device copy keeps the new values
        std::rethrow_exception(failure);
}

QCoro::Task<void> OsFormConfig::reset()
{
    const FormConfigEscopo escopo = co_await FormConfigEscopo::resolve();
    Preferences& prefs = Preferences::instance();
    // Removing the keys is enough: readLocal falls back to true, the same value defaults() gives
    // the company.
    for (const QString& key : keys())
        prefs.remove(prefKey(escopo.deviceScope(), key));
    if (!escopo.lookupFailed && escopo.empresaId.isEmpty())
        co_return;

    std::exception_ptr failure = escopo.failure;
    if (!failure) {
        try {
            co_await merge(defaults(), false);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (failure) // the device copy keeps the new values
        std::rethrow_exception(failure);
}
