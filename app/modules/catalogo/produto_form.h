#pragma once

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>

#include <exception>
#include <optional>

class ProdutosPage;

// The product form: a new product, an edit (the balance shown, never written) or a copy of a product.
namespace ProdutoForm {

// The twenty units of measure in the order the unit field lists them (code, label).
const QList<QPair<QString, QString>>& unidades();

// Opens the form and waits; the success message when it saved, nothing when it was closed.
QCoro::Task<std::optional<QString>> abrir(QPointer<ProdutosPage> page, QString empresaId,
                                          std::optional<QJsonObject> produto, bool duplicar);

// What a failed save tells the user: a repeated code, a refused right and a lost network in words of their own.
QString mensagemErro(const std::exception& e);

} // namespace ProdutoForm
