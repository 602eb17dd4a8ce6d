#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

// Text of a JSON value as the screens show it: strings as they are, numbers without a needless ".0",
// booleans as "true" or "false", null or missing empty.
QString textoDe(const QJsonValue& v);
// A column's name given where its value was meant would read as that name: refused when compiling.
QString textoDe(const char*) = delete;
QString textoDe(const QString&) = delete;
// The row's column as textoDe gives it.
QString textoDe(const QJsonObject& linha, const char* coluna);

// A stored instant (ISO 8601, microseconds allowed) as "dd/MM/yyyy HH:mm" in the company's zone, as every
// business time is shown; the text as it came when it is not an instant.
QString momentoLocal(const QJsonValue& v);
QString momentoLocal(const char*) = delete;
QString momentoLocal(const QString&) = delete;
