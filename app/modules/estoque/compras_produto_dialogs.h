#pragma once

#include "estoque/core/compras_regras.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>

#include <optional>

class ComprasProdutosPage;
class QWidget;

// The dialogs that fill a purchase's lines: the product picker, the quantity and cost dialog and the quick
// product. Each gives nothing when closed without a result.
namespace ComprasProdutoDialogs {

// "Consultar Produto": search the page's active products, or make one; the line for the chosen product, with
// the current line's quantity and value when there is one.
QCoro::Task<std::optional<Compras::Linha>> consultar(ComprasProdutosPage* page, QWidget* parent,
                                                     std::optional<Compras::Linha> atual);
// Quantity (above 0) and unit value (blank is 0) for a product.
QCoro::Task<std::optional<Compras::Linha>> detalhe(QWidget* parent, QJsonObject produto,
                                                   std::optional<Compras::Linha> atual);
// "Novo produto": the created product, which has joined the page's list; nothing while the page has no company.
QCoro::Task<std::optional<QJsonObject>> cadastrarRapido(ComprasProdutosPage* page, QWidget* parent);

} // namespace ComprasProdutoDialogs
