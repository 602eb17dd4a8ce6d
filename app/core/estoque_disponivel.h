#pragma once

#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QString>

// What stock can still give a document's product lines (`produto_id`, `quantidade`, `descricao`): the check a
// screen makes before a save or a conversion, which the server then makes again.
namespace EstoqueDisponivel {

// Only what the lines add to what the stored document already holds (`retidas`, its stored lines; none for a new
// one) is checked: for each product, in the order of `saldos` (rows of `estoque_saldos`), the refusal when it asks
// more than `disponivel` plus what it holds; then the first product asking more with no row (not read, so not known
// to be there). Empty when all fit. The available figure named is what the document may have.
QString falta(const QJsonArray& linhas, const QJsonArray& saldos, const QJsonArray& retidas = {});

// Reads `estoque_saldos` for the products the lines ask more of, and answers `falta`.
QCoro::Task<QString> conferir(QJsonArray linhas, QJsonArray retidas = {});

} // namespace EstoqueDisponivel
