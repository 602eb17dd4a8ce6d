#pragma once

#include "ordens_listas.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

// What the orders page reads and writes outside the order form.
namespace OrdensService {

// The name of the page's device copy.
inline const QString kCopia = QStringLiteral("ordens_servico");

// The company's orders, their lines and instalments, and the lists the form picks from, with the user's queued
// saves in front. `soCadastros` (a page opened on one order) leaves the orders, lines and instalments empty.
QCoro::Task<OrdensListas> ler(QString empresaId, bool soCadastros);

// An order's stored service and product lines, as the form opens them.
struct Linhas
{
    QJsonArray servicos, produtos;
};
QCoro::Task<Linhas> lerLinhas(QString ordemId);
// The due dates of an order's active instalments, earliest first.
QCoro::Task<QStringList> lerVencimentos(QString ordemId);
// An account's name, active or not; empty when it cannot be read (offline, gone).
QCoro::Task<QString> nomeConta(QString contaId);
// A customer made from the order form; the stored row.
QCoro::Task<QJsonObject> cadastrarCliente(QJsonObject cliente);

// Whether the signed-in user holds the key (the company's administrator holds every one); false when it cannot be
// read.
QCoro::Task<bool> temChave(QString chave);

// The order's status; the backend's trigger moves stock and instalments in the same transaction, and a refusal
// comes back as the exception. Throws when no row of the company was written.
QCoro::Task<void> alterarStatus(QString ordemId, QString empresaId, QString status);
// Activates or deactivates the order; throws when no row was written.
QCoro::Task<void> alterarAtivo(QString ordemId, bool ativo);

} // namespace OrdensService
