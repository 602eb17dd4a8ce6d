#include "core/permission_service.h"

#include "backend/supabase_client.h"

#include <QJsonArray>
#include <QJsonObject>

const QList<AppPermissionItem>& PermissionService::catalogo()
{
    static const QString geral = QStringLiteral("Geral");
    static const QString operacao = QStringLiteral("Operacao");
    static const QString financeiro = QStringLiteral("Financeiro");
    static const QString cadastros = QStringLiteral("Cadastros");
    static const QString administrativo = QStringLiteral("Administrativo");
    static const QList<AppPermissionItem> lista = {
        {QStringLiteral("painel"), QStringLiteral("Painel"), geral},
        {QStringLiteral("agenda"), QStringLiteral("Agenda"), operacao},
        {QStringLiteral("agenda_todos"), QStringLiteral("Agenda: ver compromissos de todos os funcionários"), operacao},
        {QStringLiteral("clientes"), QStringLiteral("Clientes"), operacao},
        {QStringLiteral("ordens_servico"), QStringLiteral("Ordens de Servico"), operacao},
        {QStringLiteral("os_bancada"), QStringLiteral("OS de Bancada"), operacao},
        {QStringLiteral("orcamentos"), QStringLiteral("Orcamentos"), operacao},
        {QStringLiteral("contratos"), QStringLiteral("Contratos recorrentes"), financeiro},
        {QStringLiteral("venda_rapida"), QStringLiteral("Venda Rapida"), operacao},
        {QStringLiteral("resumo_financeiro"), QStringLiteral("Resumo Financeiro"), financeiro},
        {QStringLiteral("contas"), QStringLiteral("Contas"), financeiro},
        {QStringLiteral("contas_receber"), QStringLiteral("Contas a Receber"), financeiro},
        {QStringLiteral("despesas"), QStringLiteral("Despesas"), financeiro},
        {QStringLiteral("categorias_despesas"), QStringLiteral("Categorias de Despesas"), financeiro},
        {QStringLiteral("compras_produtos"), QStringLiteral("Compras de Produtos"), cadastros},
        {QStringLiteral("estoque"), QStringLiteral("Controle de Estoque"), cadastros},
        {QStringLiteral("indicadores"), QStringLiteral("Indicadores e Graficos"), financeiro},
        {QStringLiteral("funcionarios"), QStringLiteral("Funcionarios"), cadastros},
        {QStringLiteral("produtos"), QStringLiteral("Produtos"), cadastros},
        {QStringLiteral("categorias_produtos"), QStringLiteral("Categorias de Produtos"), cadastros},
        {QStringLiteral("servicos"), QStringLiteral("Servicos"), cadastros},
        {QStringLiteral("categorias_servicos"), QStringLiteral("Categorias de Serviços"), cadastros},
        {QStringLiteral("fornecedores"), QStringLiteral("Fornecedores"), cadastros},
        {QStringLiteral("formas_pagamento"), QStringLiteral("Formas de Pagamento"), cadastros},
        {QStringLiteral("empresa"), QStringLiteral("Empresa"), administrativo},
        {QStringLiteral("atualizacoes"), QStringLiteral("Atualizacoes"), administrativo},
        {QStringLiteral("configuracoes_os"), QStringLiteral("Configurações dos Formulários"), administrativo},
        {QStringLiteral("personalizacao_documentos"), QStringLiteral("Personalizacao de documentos"), administrativo},
        {QStringLiteral("comissoes"), QStringLiteral("Comissões"), financeiro},
    };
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
        const QString chave = v.isString() ? v.toString() : (v.isNull() || v.isUndefined() ? QString() : v.toVariant().toString());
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
    const QJsonValue resposta = co_await sb::SupabaseClient::instance().rpc(
        QStringLiteral("substituir_permissoes_usuario"), params);
    QSet<QString> gravadas;
    for (const auto& v : resposta.toArray()) {
        const QString chave = v.isObject() ? v.toObject().begin().value().toString() : v.toString();
        if (!chave.isEmpty())
            gravadas.insert(chave);
    }
    co_return gravadas;
}
