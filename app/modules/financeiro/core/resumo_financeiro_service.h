#pragma once

#include "financeiro_regras.h"

#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QJsonValue>
#include <QString>

#include <optional>

// What the financial summary reads and writes.
namespace ResumoFinanceiroService {

// The summary's reads: the ledger's entries and the active quick sales (of the period `faixa`, two days more each
// side, when given), the lookups that name them, and the company's time zone.
struct Resumo
{
    QJsonArray lancamentos, clientes, fornecedores, contas, formasPagamento, vendas;
    QJsonValue fusoHorario;
};
QCoro::Task<Resumo> lerResumo(QString empresaId, std::optional<FinanceiroRegras::Intervalo> faixa);
// Rebuilds the company's ledger from its orders, sales and expenses.
QCoro::Task<void> sincronizarLancamentos(QString empresaId);

} // namespace ResumoFinanceiroService
