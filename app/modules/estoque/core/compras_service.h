#pragma once

#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <vector>

// The purchases' backend calls: the lists the form and picker choose from, a purchase's lines, the whole save
// in one call, the ledger rebuild and the quick product.
namespace ComprasService {

// The active suppliers, products and product categories of the company, in that order, each by name.
std::vector<QCoro::Task<QJsonArray>> leiturasApoio(const QString& empresaId);
// The stored lines of a purchase, newest first.
QCoro::Task<QJsonArray> itens(QString compraId);
// Saves the purchase, its lines, its receipt into stock (once) and its payables in one transaction; answers the
// saved row. The same id saved again updates the same purchase.
QCoro::Task<QJsonObject> salvar(QJsonObject compra, QJsonArray itens);
// Rebuilds the company's financial entries; its failure is not the save's.
QCoro::Task<void> sincronizarFinanceiro(QString empresaId);
// Inserts a product and answers it with the columns the picker shows. A repeated internal code reads as such.
QCoro::Task<QJsonObject> cadastrarProduto(QJsonObject produto);

inline const QString kColunasProduto = QStringLiteral("id, nome, codigo_interno, unidade, custo, estoque_atual, ativo");

} // namespace ComprasService
