#pragma once

#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

// What the finance screens read and write.
namespace FinanceiroService {

// The signed-in user's company id; fails with `semEmpresa` when there is none.
QCoro::Task<QString> empresaDoUsuario(QString semEmpresa);
// The company's active rows of `tabela`, `colunas` only, ordered by name.
QCoro::Task<QJsonArray> ativosPorNome(QString tabela, QString empresaId, QString colunas = QStringLiteral("id, nome"));

struct ContasReceber
{
    QJsonArray contasReceber, clientes, contas;
};
QCoro::Task<ContasReceber> lerContasReceber(QString empresaId);

struct Despesas
{
    QJsonArray despesas, fornecedores, formasPagamento, contas, categorias;
};
QCoro::Task<Despesas> lerDespesas(QString empresaId);
// Each throws when no row was written (missing, or refused by the access rules).
QCoro::Task<void> alterarAtivoDespesa(QString despesaId, bool ativo);
QCoro::Task<void> excluirDespesa(QString despesaId);

// A dialog's save, through its RPC.
QCoro::Task<void> chamar(QString funcao, QJsonObject params);

} // namespace FinanceiroService
