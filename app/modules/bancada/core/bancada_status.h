#pragma once

#include <QColor>
#include <QJsonValue>
#include <QList>
#include <QString>

// The stages of a bench repair order, in the order of the status chips.
namespace BancadaStatus {

struct Info
{
    QString valor;
    QString rotulo;
    QColor cor;
};

const QList<Info>& todos();
// A missing or null status counts as "RECEBIDO"; any other value is kept as it is.
QString deLinha(const QJsonValue& status);
// The label, or the raw text for a value outside the table.
QString rotulo(const QString& status);
// #64748B for a value outside the table.
QColor cor(const QString& status);
// Returned or cancelled: no step is offered any more.
bool finalizado(const QString& status);

} // namespace BancadaStatus
