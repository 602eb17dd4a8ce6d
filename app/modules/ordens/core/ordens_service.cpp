/*
 * Reads and writes behind the service orders: the page's lists in one batch, the lines and due
 * dates of a single order, a new customer, a permission check and two one-column updates. `ler`
 * gathers the backend's rows first, then adds the available stock and lays the queued saves on
 * top. `nomeConta` and `temChave` turn a failure into an empty or negative answer; the other
 * functions catch nothing, so their callers must expect exceptions.
 */
#include "ordens_service.h"

#include "backend/supabase_client.h"
#include "core/auth_service.h"
#include "core/escrita_confirmada.h"
#include "core/leituras.h"
#include "core/modulos.h"
#include "core/offline_service.h"
#include "core/permission_service.h"
#include "core/texto_json.h"

namespace {

// Shared by both updates of an order, as the message given to EscritaConfirmada.
const QString kSemOrdem = QStringLiteral("OS não encontrada ou sem permissão para alterá-la.");

// (Built outside the coroutines: GCC rejects braced QJsonObject lists inside them.)
QJsonObject umaColuna(const QString& coluna, const QJsonValue& valor)
{
    // An update built from this object sends a single column, so the order's other columns are not
    // overwritten with older values.
    QJsonObject o;
    o.insert(coluna, valor);
    return o;
}

} // namespace

namespace OrdensService {

// Parameters are taken by value, here and in the other coroutines: the body may resume after the
// caller's temporaries are gone, and a reference would then dangle. With `soCadastros` the orders,
// their lines and their receivables are not read, and those lists hold only what the queue adds.
QCoro::Task<OrdensListas> ler(QString empresa, bool soCadastros)
{
    auto& sb = sb::SupabaseClient::instance();
    auto ativos = [&](const QString& tabela, const QString& colunas) {
        return Leituras::ativosDaEmpresa(tabela, colunas, empresa);
    };
    OrdensListas l;
    // The reads are collected here with their target lists and awaited together at `todas`; the
    // targets must not be used before that.
    Leituras::Lote lote;
    if (!soCadastros)
        lote.ler(l.ordens, sb.from(QStringLiteral("ordens_servico"))
                               .select()
                               .eq(QStringLiteral("empresa_id"), empresa)
                               .order(QStringLiteral("created_at"), false)
                               .execute());
    lote.ler(l.clientes,
             ativos(QStringLiteral("clientes"), QStringLiteral("*")).order(QStringLiteral("nome"), true).execute());
    // Besides the filter shared through `ativos`, a technician must have the status "ATIVO" to be
    // offered.
    lote.ler(l.tecnicos, ativos(QStringLiteral("empresa_usuarios"), QStringLiteral("id, nome, status, ativo"))
                             .eq(QStringLiteral("status"), QStringLiteral("ATIVO"))
                             .order(QStringLiteral("nome"), true)
                             .execute());
    lote.ler(l.agendamentos, ativos(QStringLiteral("agendamentos"), QStringLiteral("id, data_agendada, titulo"))
                                 .order(QStringLiteral("data_agendada"), false)
                                 .execute());
    lote.ler(l.formasPagamento, ativos(QStringLiteral("formas_pagamento"), QStringLiteral("id, nome"))
                                    .order(QStringLiteral("nome"), true)
                                    .execute());
    lote.ler(
        l.contas,
        ativos(QStringLiteral("contas"), QStringLiteral("id, nome")).order(QStringLiteral("nome"), true).execute());
    lote.ler(l.produtos, ativos(QStringLiteral("produtos"),
                                QStringLiteral("id, nome, codigo_interno, unidade, estoque_atual, preco_venda, custo"))
                             .order(QStringLiteral("nome"), true)
                             .execute());
    // The picker shows what stock can still give, not what it holds.
    QJsonArray saldos;
    // Goes to a local list because balances are not part of OrdensListas; they end up as
    // `disponivel` on the products.
    lote.ler(saldos, sb.from(QStringLiteral("estoque_saldos"))
                         .select(QStringLiteral("produto_id, disponivel"))
                         .eq(QStringLiteral("empresa_id"), empresa)
                         .execute());
    lote.ler(l.servicos, ativos(QStringLiteral("servicos"), QStringLiteral("id, nome, valor_padrao"))
                             .order(QStringLiteral("nome"), true)
                             .execute());
    if (!soCadastros) {
        lote.ler(l.osServicos, sb.from(QStringLiteral("ordem_servico_servicos"))
                                   .select()
                                   .eq(QStringLiteral("empresa_id"), empresa)
                                   .execute());
        lote.ler(l.osProdutos, sb.from(QStringLiteral("ordem_servico_produtos"))
                                   .select()
                                   .eq(QStringLiteral("empresa_id"), empresa)
                                   .execute());
        // "Not is null" keeps only receivables that belong to an order. The few columns chosen are
        // what `osContas` will contain, so a screen that needs another one must add it here.
        lote.ler(l.osContas, ativos(QStringLiteral("contas_receber"),
                                    QStringLiteral("ordem_servico_id,vencimento,status,valor_recebido,ativo"))
                                 .not_(QStringLiteral("ordem_servico_id"), QStringLiteral("is"), QVariant())
                                 .execute());
    }
    co_await lote.todas();
    // Needs both the products and the balances, hence after the whole batch.
    l.anotarDisponivel(saldos);
    // Comes after the backend's rows are in place, so a queued save replaces its order's stored
    // version and lines. Merged earlier, it would be lost when the lists were filled.
    l.mesclarPendentes(co_await OfflineService::instance().pendingOperations(QStringLiteral("ORDEM_SERVICO")));
    co_return l;
}

QCoro::Task<Linhas> lerLinhas(QString ordemId)
{
    auto& sb = sb::SupabaseClient::instance();
    Linhas l;
    // The two reads run one after the other, and a failure in either gives no result at all rather
    // than half of the lines.
    l.servicos = co_await sb.from(QStringLiteral("ordem_servico_servicos"))
                     .select()
                     .eq(QStringLiteral("ordem_servico_id"), ordemId)
                     .execute();
    l.produtos = co_await sb.from(QStringLiteral("ordem_servico_produtos"))
                     .select()
                     .eq(QStringLiteral("ordem_servico_id"), ordemId)
                     .execute();
    co_return l;
}

QCoro::Task<QStringList> lerVencimentos(QString ordemId)
{
    // Only active receivables count, earliest due date first; the returned texts keep that
    // sequence. An order without any gives an empty list.
    const QJsonArray rows = co_await sb::SupabaseClient::instance()
                                .from(QStringLiteral("contas_receber"))
                                .select(QStringLiteral("vencimento"))
                                .eq(QStringLiteral("ordem_servico_id"), ordemId)
                                .eq(QStringLiteral("ativo"), true)
                                .order(QStringLiteral("vencimento"), true)
                                .execute();
    QStringList vencimentos;
    for (const QJsonValue& v : rows)
        vencimentos.append(textoDe(v.toObject().value(QStringLiteral("vencimento"))));
    co_return vencimentos;
}

QCoro::Task<QString> nomeConta(QString contaId)
{
    try {
        // No row and a failed read both give an empty text, so the caller cannot tell them apart
        // and needs no error handling for a mere label.
        const QJsonArray rows = co_await sb::SupabaseClient::instance()
                                    .from(QStringLiteral("contas"))
                                    .select(QStringLiteral("nome"))
                                    .eq(QStringLiteral("id"), contaId)
                                    .execute();
        co_return rows.isEmpty() ? QString() : textoDe(rows.first().toObject().value(QStringLiteral("nome")));
    } catch (const std::exception&) {
        co_return QString();
    }
}

QCoro::Task<QJsonObject> cadastrarCliente(QJsonObject cliente)
{
    // Asks for the inserted row back, so the caller gets the customer as stored, with the columns
    // the backend filled in, such as a generated id.
    co_return co_await sb::SupabaseClient::instance()
        .from(QStringLiteral("clientes"))
        .insert(cliente)
        .select()
        .single();
}

QCoro::Task<bool> temChave(QString chave)
{
    try {
        AuthService auth;
        AcessoUsuario acesso;
        // Both user records are loaded before the administrator test, which is made on `acesso` as
        // a whole.
        acesso.empresaUsuario = co_await auth.getEmpresaUsuarioLogado();
        acesso.plataformaUsuario = co_await auth.getPlataformaUsuarioLogado();
        // A company administrator has every key, so the permission list is not even read.
        if (acesso.isAdminEmpresa())
            co_return true;
        // Must precede the permission read below, which dereferences `empresaUsuario`. Someone
        // without a company record has no key.
        if (!acesso.empresaUsuario)
            co_return false;
        PermissionService perms;
        const QSet<QString> chaves =
            co_await perms.permissoesDoFuncionario(textoDe(acesso.empresaUsuario->value(QStringLiteral("id"))));
        co_return chaves.contains(chave);
    } catch (const std::exception&) {
        // A failed read counts as not having the key, so an outage hides an action rather than
        // offering it.
        co_return false;
    }
}

QCoro::Task<void> alterarStatus(QString ordemId, QString empresaId, QString status)
{
    // Both the order id and the company must match for the row to change. The status is sent
    // exactly as given, so it should be a stored value from OrdemServicoStatus::opcoes, not a
    // label.
    co_await EscritaConfirmada::executar(sb::SupabaseClient::instance()
                                             .from(QStringLiteral("ordens_servico"))
                                             .update(umaColuna(QStringLiteral("status"), status))
                                             .eq(QStringLiteral("id"), ordemId)
                                             .eq(QStringLiteral("empresa_id"), empresaId),
                                         kSemOrdem);
}

QCoro::Task<void> alterarAtivo(QString ordemId, bool ativo)
{
    // Changes `ativo` alone: the status stays as it is, so a concluded order that is deactivated
    // remains "CONCLUIDA", a case `produtosPedidos` treats apart.
    co_await EscritaConfirmada::executar(sb::SupabaseClient::instance()
                                             .from(QStringLiteral("ordens_servico"))
                                             .update(umaColuna(QStringLiteral("ativo"), ativo))
                                             .eq(QStringLiteral("id"), ordemId),
                                         kSemOrdem);
}

} // namespace OrdensService
