#pragma once

#include <QList>
#include <QPair>
#include <QString>

// Status of an order as the list and the menus show it.
namespace OrdemServicoStatus {

QString rotulo(const QString& status); // "EM ANDAMENTO"; unknown and missing values read "ABERTA"
QString cor(const QString& status);    // "#F59E0B"
// Choices of the form and of the quick change: label and stored value, in menu order.
const QList<QPair<QString, QString>>& opcoes();

} // namespace OrdemServicoStatus
