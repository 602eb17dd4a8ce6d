/*
 * Keeps on/off switches for optional form fields in two places, the device's preferences and the
 * company's record. A fixed catalogue decides which forms and fields exist, and reading, merging
 * and saving all walk its keys. Both `load` and `save` first resolve which company the login
 * belongs to, since that chooses the device copy. `load` then layers defaults, device values and
 * company values, while `save` writes the device first and the company second.
 */
#include "form_config_service.h"

#include "auth_service.h"
#include "backend/supabase_client.h"
#include "core/fuso_empresa.h"
#include "platform/preferences.h"

namespace {

using Catalogue = QList<QPair<QString, QList<QPair<QString, QString>>>>;

// Built once, on the first call, and shared by reference afterwards. The first text of each pair
// is also part of the preference key and of the company's field name, so changing one leaves the
// values stored under the old name unread; the second is only the label.
const Catalogue& catalogue()
{
    static const Catalogue c{
        {QStringLiteral("produtos"),
         {{QStringLiteral("categoria"), QStringLiteral("Categoria")},
          {QStringLiteral("descricao"), QStringLiteral("Descrição")},
          {QStringLiteral("codigoInterno"), QStringLiteral("Código interno")},
          {QStringLiteral("unidade"), QStringLiteral("Unidade de medida")},
          {QStringLiteral("custo"), QStringLiteral("Custo")},
          {QStringLiteral("precoVenda"), QStringLiteral("Preço de venda")},
          {QStringLiteral("estoque"), QStringLiteral("Estoque atual e mínimo")},
          {QStringLiteral("fotos"), QStringLiteral("Fotos do produto")},
          {QStringLiteral("ativo"), QStringLiteral("Status ativo")}}},
        {QStringLiteral("servicos"),
         {{QStringLiteral("categoria"), QStringLiteral("Categoria")},
          {QStringLiteral("descricao"), QStringLiteral("Descrição")},
          {QStringLiteral("valorPadrao"), QStringLiteral("Valor padrão")},
          {QStringLiteral("duracao"), QStringLiteral("Duração estimada")},
          {QStringLiteral("ativo"), QStringLiteral("Status ativo")}}},
        {QStringLiteral("vendaRapida"),
         {{QStringLiteral("cliente"), QStringLiteral("Cliente")},
          {QStringLiteral("formaPagamento"), QStringLiteral("Forma de pagamento")},
          {QStringLiteral("observacao"), QStringLiteral("Observação")},
          {QStringLiteral("permitirProdutos"), QStringLiteral("Permitir produtos")},
          {QStringLiteral("permitirServicos"), QStringLiteral("Permitir serviços")}}},
        {QStringLiteral("clientes"),
         {{QStringLiteral("tipoPessoa"), QStringLiteral("Tipo de pessoa")},
          {QStringLiteral("nomeFantasia"), QStringLiteral("Nome fantasia")},
          {QStringLiteral("cpfCnpj"), QStringLiteral("CPF / CNPJ")},
          {QStringLiteral("rgIe"), QStringLiteral("RG / IE")},
          {QStringLiteral("telefone"), QStringLiteral("Telefone")},
          {QStringLiteral("telefone2"), QStringLiteral("Telefone 2")},
          {QStringLiteral("email"), QStringLiteral("E-mail")},
          {QStringLiteral("endereco"), QStringLiteral("Endereço")},
          {QStringLiteral("complemento"), QStringLiteral("Complemento")},
          {QStringLiteral("referencia"), QStringLiteral("Referência")},
          {QStringLiteral("observacao"), QStringLiteral("Observação")},
          {QStringLiteral("ativo"), QStringLiteral("Status ativo")}}},
    };
    return c;
}

} // namespace

QString formConfigTimestamp()
{
    return FusoEmpresa::agoraTexto();
}

QString formConfigSalvoSoNoAparelho(const QString& motivo)
{
    return QStringLiteral("Salvo neste aparelho. Nao foi possivel salvar para a empresa: ") + motivo;
}

// Finds the company of the signed-in user and never lets a failed lookup escape: the outcome is
// handed back in the struct, so callers choose between going on with the device copy and raising
// the error.
QCoro::Task<FormConfigEscopo> FormConfigEscopo::resolve()
{
    FormConfigEscopo e;
    AuthService auth;
    const auto user = auth.currentUser();
    const QString userId = user ? user->value(QStringLiteral("id")).toString() : QString();
    // The last company seen for this login, so that the device copy is still found without a connection.
    const QString rememberKey =
        QStringLiteral("form_config_empresa_") + (userId.isEmpty() ? QStringLiteral("sem_usuario") : userId);
    Preferences& prefs = Preferences::instance();
    try {
        e.usuario = co_await auth.getEmpresaUsuarioLogado();
        if (e.usuario)
            e.empresaId = e.usuario->value(QStringLiteral("empresa_id")).toString();
    } catch (...) {
        // The exception is kept so that `save` can raise it once the device copy is written.
        e.lookupFailed = true;
        e.failure = std::current_exception();
    }
    // Three outcomes: a failed lookup falls back to the remembered company; a lookup that answers
    // with no company erases the memory, so a later offline start does not return to the old one;
    // a company found replaces it. When nothing was remembered the id stays empty and the scope
    // becomes "sem_empresa".
    if (e.lookupFailed)
        e.empresaId = prefs.getString(rememberKey);
    else if (e.empresaId.isEmpty())
        prefs.remove(rememberKey);
    else
        prefs.setString(rememberKey, e.empresaId);
    co_return e;
}

QStringList FormConfigService::forms()
{
    QStringList out;
    for (const auto& f : catalogue())
        out.append(f.first);
    return out;
}

QList<QPair<QString, QString>> FormConfigService::fields(const QString& form)
{
    for (const auto& f : catalogue())
        if (f.first == form)
            return f.second;
    return {};
}

QStringList FormConfigService::keys(const QString& form)
{
    QStringList out;
    for (const auto& f : fields(form))
        out.append(f.first);
    return out;
}

QJsonObject FormConfigService::defaults(const QString& form)
{
    QJsonObject out;
    // Every field starts switched on except `permitirServicos` of `vendaRapida`, which must be
    // turned on explicitly.
    for (const QString& key : keys(form))
        out.insert(key, !(form == QLatin1String("vendaRapida") && key == QLatin1String("permitirServicos")));
    return out;
}

QString FormConfigService::localKey(const QString& scope, const QString& form, const QString& field)
{
    // Scope "sem_empresa", form "produtos" and field "custo" give
    // "form_config_sem_empresa_produtos_custo".
    return QStringLiteral("form_config_") + scope + QLatin1Char('_') + form + QLatin1Char('_') + field;
}

QJsonObject FormConfigService::readLocal(Preferences& prefs, const QString& scope, const QString& form)
{
    QJsonObject out = defaults(form);
    for (const QString& key : keys(form)) {
        const QString k = localKey(scope, form, key);
        // A key never stored keeps its default, so a field newly added to the catalogue works on
        // devices with older copies.
        if (prefs.contains(k))
            out.insert(key, prefs.getBool(k, out.value(key).toBool()));
    }
    return out;
}

void FormConfigService::saveLocal(Preferences& prefs, const QString& scope, const QString& form,
                                  const QJsonObject& values)
{
    // Anything that is not a boolean would be stored as false here, so callers pass values already
    // normalized or merged.
    for (auto it = values.begin(); it != values.end(); ++it)
        prefs.setBool(localKey(scope, form, it.key()), it.value().toBool());
}

QJsonObject FormConfigService::mergeRemote(const QString& form, const QJsonObject& local, const QJsonValue& campos)
{
    if (!campos.isObject())
        return local;
    const QJsonObject remote = campos.toObject();
    QJsonObject out = local;
    // Only this form's catalogue keys are looked up, as the company's object holds the other forms
    // too. With the device at `custo` true and the company at "produtos_custo" false, the result
    // is false; a missing, null or text value leaves the device's true.
    for (const QString& key : keys(form)) {
        const QJsonValue v = remote.value(remoteKey(form, key));
        if (v.isBool())
            out.insert(key, v);
    }
    return out;
}

QCoro::Task<QJsonObject> FormConfigService::load(QString form)
{
    // A form outside the catalogue has no keys and is answered before any lookup.
    if (keys(form).isEmpty())
        co_return QJsonObject();
    const FormConfigEscopo escopo = co_await FormConfigEscopo::resolve();
    Preferences& prefs = Preferences::instance();
    const QJsonObject local = readLocal(prefs, escopo.deviceScope(), form);
    // After a failed lookup the device copy of the remembered company is the answer, and the
    // company's table is not asked.
    if (escopo.lookupFailed || escopo.empresaId.isEmpty())
        co_return local;

    std::optional<QJsonObject> result;
    try {
        auto query = sb::SupabaseClient::instance().from(QStringLiteral("empresa_os_config"));
        query.select(QStringLiteral("campos")).eq(QStringLiteral("empresa_id"), escopo.empresaId);
        const std::optional<QJsonObject> row = co_await query.maybeSingle();
        if (row && row->value(QStringLiteral("campos")).isObject())
            result = mergeRemote(form, local, row->value(QStringLiteral("campos")));
    } catch (...) {
        // The device copy stands in while the company's cannot be read.
    }
    // Empty when the read failed, the company has no row, or `campos` is not an object; the device
    // copy is then left untouched.
    if (!result)
        co_return local;
    // Refreshes the device copy, so the next load without a connection shows what the company last
    // had.
    saveLocal(prefs, escopo.deviceScope(), form, *result);
    co_return *result;
}

QCoro::Task<void> FormConfigService::save(QString form, QJsonObject values)
{
    const QJsonObject def = defaults(form);
    QJsonObject normalized;
    for (const QString& key : keys(form)) {
        const QJsonValue v = values.value(key);
        // Keys outside the catalogue are dropped, and a missing or non-boolean one falls back to
        // its default, not to the value stored before. Callers therefore pass the whole form, not
        // just the switches that changed.
        normalized.insert(key, v.isBool() ? v : def.value(key));
    }
    const FormConfigEscopo escopo = co_await FormConfigEscopo::resolve();
    Preferences& prefs = Preferences::instance();
    // Written before the company's copy, so a failure further down cannot lose the user's choice
    // on this device.
    saveLocal(prefs, escopo.deviceScope(), form, normalized);
    // A lookup that worked but found no company ends here without error, as there is nowhere else
    // to write. A failed lookup goes on, so that its exception is raised at the end.
    if (!escopo.lookupFailed && escopo.empresaId.isEmpty())
        co_return;

    // Carries this form's fields only, under their prefixed names such as "produtos_custo".
    QJsonObject patch;
    for (auto it = normalized.begin(); it != normalized.end(); ++it)
        patch.insert(remoteKey(form, it.key()), it.value());
    QJsonObject params;
    params.insert(QStringLiteral("p_campos"), patch);
    params.insert(QStringLiteral("p_updated_at"), formConfigTimestamp());
    // A lookup failure skips the remote call and is raised below as if the write itself had
    // failed, so the caller sees one kind of outcome for both.
    std::exception_ptr failure = escopo.failure;
    if (!failure) {
        try {
            co_await sb::SupabaseClient::instance().rpc(QStringLiteral("mesclar_campos_formulario"), params);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (failure) // the device copy keeps the new values
        std::rethrow_exception(failure);
}

QCoro::Task<void> FormConfigService::reset(QString form)
{
    // Restoring is an ordinary save of the defaults, so it reaches both copies and throws in the
    // same cases.
    co_await save(form, defaults(form));
}
