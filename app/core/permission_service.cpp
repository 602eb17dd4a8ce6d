/*
 * Builds the list of grantable keys and reads or replaces the keys granted to one employee. The
 * list is assembled once from the module catalogue; the grants go to the backend on each call and
 * nothing is kept here between calls, so a caller that needs them again has to ask again.
 */
#include "core/permission_service.h"

#include "backend/supabase_client.h"
#include "core/modulos.h"

#include <algorithm>

#include <QJsonArray>
#include <QJsonObject>

const QList<AppPermissionItem>& PermissionService::catalogo()
{
    // The module keys come from the module catalogue; only the keys that open no module are added here.
    static const QList<AppPermissionItem> lista = [] {
        QList<std::pair<int, AppPermissionItem>> itens;
        for (const auto& m : modulos::catalogo()) {
            // A negative order number keeps a module out of the grantable list.
            if (m.ordemPermissao >= 0)
                itens.append({m.ordemPermissao, {m.chave, m.rotuloPermissao, m.grupoPermissao}});
        }
        for (const auto& e : modulos::permissoesExtras())
            itens.append({e.ordem, {e.chave, e.rotulo, e.grupo}});
        // Modules numbered 1 and 3 and an extra numbered 2 come out as 1, 2, 3. std::sort does not
        // keep ties in order, so the numbers must differ for a fixed result.
        std::sort(itens.begin(), itens.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        QList<AppPermissionItem> r;
        for (const auto& [ordem, item] : itens)
            r.append(item);
        return r;
    }();
    return lista;
}

QStringList PermissionService::grupos()
{
    return {QStringLiteral("Geral"), QStringLiteral("Operacao"), QStringLiteral("Financeiro"),
            QStringLiteral("Cadastros"), QStringLiteral("Administrativo")};
}

QCoro::Task<QSet<QString>> PermissionService::permissoesDoFuncionario(QString empresaUsuarioId)
{
    auto query = sb::SupabaseClient::instance()
                     .from(QStringLiteral("empresa_usuario_permissoes"))
                     .select(QStringLiteral("permissao"))
                     .eq(QStringLiteral("empresa_usuario_id"), empresaUsuarioId);
    const QJsonArray rows = co_await query.execute();
    QSet<QString> chaves;
    for (const auto& row : rows) {
        const QJsonValue v = row.toObject().value(QStringLiteral("permissao"));
        // A number such as 5 becomes "5"; null or missing becomes empty and is skipped.
        const QString chave =
            v.isString() ? v.toString() : (v.isNull() || v.isUndefined() ? QString() : v.toVariant().toString());
        if (!chave.isEmpty())
            chaves.insert(chave);
    }
    co_return chaves;
}

QCoro::Task<QSet<QString>> PermissionService::salvarPermissoes(QString empresaUsuarioId, QSet<QString> chaves)
{
    // One RPC replaces the set atomically: a failure leaves the previous grants in place.
    QJsonArray lista;
    for (const auto& c : chaves) {
        if (!c.trimmed().isEmpty())
            lista.append(c.trimmed());
    }
    QJsonObject params;
    params.insert(QStringLiteral("p_usuario_id"), empresaUsuarioId);
    params.insert(QStringLiteral("p_chaves"), lista);
    const QJsonValue resposta =
        co_await sb::SupabaseClient::instance().rpc(QStringLiteral("substituir_permissoes_usuario"), params);
    QSet<QString> gravadas;
    for (const auto& v : resposta.toArray()) {
        // An element may be a plain string or a row object: {"permissao": "agenda_todos"} yields
        // "agenda_todos". begin() takes the first key in sorted order, so a row should carry one
        // column.
        const QString chave = v.isObject() ? v.toObject().begin().value().toString() : v.toString();
        if (!chave.isEmpty())
            gravadas.insert(chave);
    }
    co_return gravadas;
}
