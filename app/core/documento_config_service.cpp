/*
 * Loads and saves the document settings of the logged-in user's company. carregar fetches the
 * company's row and lays it over defaults(); salvar goes the other way through rowFor, which
 * narrows the map to keys() and fills the gaps before the upsert. The signature digest takes its
 * settings from carregar and walks keys(), so edits to the key list or the defaults can also void
 * signatures already collected.
 */
#include "documento_config_service.h"

#include "auth_service.h"
#include "backend/supabase_client.h"
#include "core/fuso_empresa.h"

namespace {

const char* const kTabelaConfig = "empresa_documento_config";

} // namespace

const QStringList& DocumentoConfigService::keys()
{
    static const QStringList k{
        QStringLiteral("cor_primaria"),
        QStringLiteral("cor_secundaria"),
        QStringLiteral("cor_texto"),
        QStringLiteral("exibir_logo"),
        QStringLiteral("titulo_os"),
        QStringLiteral("titulo_orcamento"),
        QStringLiteral("introducao_orcamento"),
        QStringLiteral("condicoes_comerciais"),
        QStringLiteral("texto_garantia"),
        QStringLiteral("texto_agradecimento"),
        QStringLiteral("texto_aceite"),
        QStringLiteral("exibir_endereco_rodape"),
        QStringLiteral("exibir_telefone_rodape"),
        QStringLiteral("exibir_email_rodape"),
    };
    return k;
}

// Needs an entry for each name in keys(): rowFor falls back to these values, and inserting an
// undefined value into a QJsonObject removes the key, so that column would be missing from the
// saved row.
QJsonObject DocumentoConfigService::defaults()
{
    return QJsonObject{
        {QStringLiteral("cor_primaria"), QStringLiteral("#1E3A8A")},
        {QStringLiteral("cor_secundaria"), QStringLiteral("#E2E8F0")},
        {QStringLiteral("cor_texto"), QStringLiteral("#0F172A")},
        {QStringLiteral("exibir_logo"), true},
        {QStringLiteral("titulo_os"), QStringLiteral("Ordem de Servico")},
        {QStringLiteral("titulo_orcamento"), QStringLiteral("Orcamento")},
        {QStringLiteral("introducao_orcamento"), QString()},
        {QStringLiteral("condicoes_comerciais"), QString()},
        {QStringLiteral("texto_garantia"), QString()},
        {QStringLiteral("texto_agradecimento"), QStringLiteral("Agradecemos a preferencia.")},
        {QStringLiteral("texto_aceite"),
         QStringLiteral("Declaro que conferi e estou de acordo com os servicos, produtos, valores e condicoes "
                        "apresentados neste documento.")},
        {QStringLiteral("exibir_endereco_rodape"), true},
        {QStringLiteral("exibir_telefone_rodape"), true},
        {QStringLiteral("exibir_email_rodape"), true},
    };
}

// A stored null replaces the default here, whereas rowFor turns null back into the default. An
// empty row gives the plain defaults.
QJsonObject DocumentoConfigService::overlay(const QJsonObject& row)
{
    QJsonObject out = defaults();
    for (auto it = row.begin(); it != row.end(); ++it)
        out.insert(it.key(), it.value());
    return out;
}

QJsonObject DocumentoConfigService::rowFor(const QString& empresaId, const QJsonObject& settings,
                                           const QString& updatedAt)
{
    const QJsonObject def = defaults();
    QJsonObject row{{QStringLiteral("empresa_id"), empresaId}};
    for (const QString& key : keys()) {
        const QJsonValue v = settings.value(key);
        // With settings {"titulo_os": "OS", "cor_texto": null}, the row gets "OS", "#0F172A" and
        // the defaults of the other twelve keys. An empty string is neither null nor undefined, so
        // a text the user cleared stays cleared.
        row.insert(key, v.isUndefined() || v.isNull() ? def.value(key) : v);
    }
    row.insert(QStringLiteral("updated_at"), updatedAt);
    return row;
}

QCoro::Task<QJsonObject> DocumentoConfigService::carregar()
{
    const QString empresaId = co_await AuthService().getEmpresaIdUsuarioLogado();
    // Without a company there is no row to ask for, so reading falls back to the defaults, while
    // salvar throws in the same situation.
    if (empresaId.isEmpty())
        co_return defaults();
    auto query = sb::SupabaseClient::instance().from(QLatin1String(kTabelaConfig));
    query.select(QStringLiteral("*")).eq(QStringLiteral("empresa_id"), empresaId);
    const std::optional<QJsonObject> row = co_await query.maybeSingle();
    // A company that has never saved has no row; the empty object then leaves the defaults
    // untouched.
    co_return overlay(row.value_or(QJsonObject()));
}

QCoro::Task<void> DocumentoConfigService::salvar(QJsonObject settings)
{
    const QString empresaId = co_await AuthService().getEmpresaIdUsuarioLogado();
    if (empresaId.isEmpty())
        throw sb::BackendException(QStringLiteral("Empresa nao identificada."));
    const QString agora = FusoEmpresa::agoraTexto();
    const QJsonObject row = rowFor(empresaId, settings, agora);
    auto query = sb::SupabaseClient::instance().from(QLatin1String(kTabelaConfig));
    // Conflicts are resolved on empresa_id, so the first save inserts the company's row and later
    // ones overwrite it.
    query.upsert(row, QStringLiteral("empresa_id"));
    co_await query.execute();
}

// Writes the default values into the row instead of deleting it, so later changes to defaults() do
// not reach a company that restored.
QCoro::Task<void> DocumentoConfigService::restaurar()
{
    co_await salvar(defaults());
}
