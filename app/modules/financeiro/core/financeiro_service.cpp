/*
 * Reads and writes the finance tables through the shared Supabase client. The two page loads put
 * their queries in one Leituras::Lote, each bound to a field of the result struct, and hand the
 * struct back once the whole batch has been awaited. Their lookup lists come from one helper that
 * filters by company and active flag. The two writes to an expense ask for the touched ids back,
 * so that a write that matched nothing becomes an exception.
 */
#include "financeiro_service.h"

#include "backend/supabase_client.h"
#include "core/auth_service.h"
#include "core/leituras.h"

#include <stdexcept>

namespace {

// (Built outside the coroutines: GCC rejects braced QJsonObject lists inside them.)
QJsonObject soAtivo(bool ativo)
{
    QJsonObject o;
    o.insert(QStringLiteral("ativo"), ativo);
    return o;
}

// The row with its account's name, which the forms show when the account was switched off since.
QString comContaNome()
{
    // The related `contas` row arrives nested under the key `conta`, beside all the columns of the
    // row itself.
    return QStringLiteral("*,conta:contas(nome)");
}

} // namespace

namespace FinanceiroService {

QCoro::Task<QString> empresaDoUsuario(QString semEmpresa)
{
    AuthService auth;
    const QString empresa = co_await auth.getEmpresaIdUsuarioLogado();
    // An empty id is how a user without a company shows here. The caller's text gets the same
    // "Exception: " prefix as the other messages thrown in this namespace.
    if (empresa.isEmpty())
        throw std::runtime_error(("Exception: " + semEmpresa).toStdString());
    co_return empresa;
}

QCoro::Task<QJsonArray> ativosPorNome(QString tabela, QString empresaId, QString colunas)
{
    co_return co_await sb::SupabaseClient::instance()
        .from(tabela)
        .select(colunas)
        .eq(QStringLiteral("empresa_id"), empresaId)
        .eq(QStringLiteral("ativo"), true)
        .order(QStringLiteral("nome"), true)
        .execute();
}

QCoro::Task<ContasReceber> lerContasReceber(QString empresa)
{
    ContasReceber c;
    Leituras::Lote lote;
    // Earliest due date first; on the same due date the row created last comes first.
    lote.ler(c.contasReceber, sb::SupabaseClient::instance()
                                  .from(QStringLiteral("contas_receber"))
                                  .select(comContaNome())
                                  .eq(QStringLiteral("empresa_id"), empresa)
                                  .eq(QStringLiteral("ativo"), true)
                                  .order(QStringLiteral("vencimento"), true)
                                  .order(QStringLiteral("created_at"), false)
                                  .execute());
    lote.ler(c.clientes, ativosPorNome(QStringLiteral("clientes"), empresa));
    lote.ler(c.contas, ativosPorNome(QStringLiteral("contas"), empresa));
    // The batch fills the fields of `c`, so the struct is complete only after this wait and must
    // not be returned before it.
    co_await lote.todas();
    co_return c;
}

QCoro::Task<Despesas> lerDespesas(QString empresa)
{
    Despesas d;
    Leituras::Lote lote;
    // Same due-date order as the receivables, but on the same due date the row created first comes
    // first.
    lote.ler(d.despesas, sb::SupabaseClient::instance()
                             .from(QStringLiteral("despesas"))
                             .select(comContaNome())
                             .eq(QStringLiteral("empresa_id"), empresa)
                             .eq(QStringLiteral("ativo"), true)
                             .order(QStringLiteral("vencimento"), true)
                             .order(QStringLiteral("created_at"), true)
                             .execute());
    lote.ler(d.fornecedores, ativosPorNome(QStringLiteral("fornecedores"), empresa));
    lote.ler(d.formasPagamento, ativosPorNome(QStringLiteral("formas_pagamento"), empresa));
    lote.ler(d.contas, ativosPorNome(QStringLiteral("contas"), empresa));
    lote.ler(d.categorias, ativosPorNome(QStringLiteral("categorias_despesa"), empresa));
    co_await lote.todas();
    co_return d;
}

QCoro::Task<void> alterarAtivoDespesa(QString despesaId, bool ativo)
{
    // A filter that matches no row is no error to the server, so the changed ids are asked back:
    // an empty array is the only sign that nothing was written.
    const QJsonArray alterados = co_await sb::SupabaseClient::instance()
                                     .from(QStringLiteral("despesas"))
                                     .update(soAtivo(ativo))
                                     .eq(QStringLiteral("id"), despesaId)
                                     .select(QStringLiteral("id"))
                                     .execute();
    if (alterados.isEmpty())
        throw std::runtime_error("Exception: Despesa não encontrada ou sem permissão para alterá-la.");
}

QCoro::Task<void> excluirDespesa(QString despesaId)
{
    // Deletes the row itself, where alterarAtivoDespesa only flips its flag and can be undone.
    const QJsonArray apagados = co_await sb::SupabaseClient::instance()
                                    .from(QStringLiteral("despesas"))
                                    .remove()
                                    .eq(QStringLiteral("id"), despesaId)
                                    .select(QStringLiteral("id"))
                                    .execute();
    if (apagados.isEmpty())
        throw std::runtime_error("Exception: Despesa não encontrada ou sem permissão para excluí-la.");
}

QCoro::Task<void> chamar(QString funcao, QJsonObject params)
{
    // The RPC's answer is dropped, so a caller learns of a failure only by exception.
    co_await sb::SupabaseClient::instance().rpc(funcao, params);
}

} // namespace FinanceiroService
