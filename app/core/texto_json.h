#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

// Text of a JSON value as the screens show it: strings as they are, numbers without a needless ".0",
// booleans as "true" or "false", null or missing empty.
QString textoDe(const QJsonValue& v);
// The row's column as textoDe gives it.
QString textoDe(const QJsonObject& linha, const char* coluna);

// A stored instant (ISO 8601, microseconds allowed) as "dd/MM/yyyy HH:mm" on the local clock, as a Brazilian
// reader takes it; the text as it came when it is not an instant.
QString momentoLocal(const QJsonValue& v);
