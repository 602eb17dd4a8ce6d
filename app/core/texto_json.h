#pragma once

#include <QJsonValue>
#include <QString>

// Text of a JSON value as the screens show it: strings as they are, numbers without a needless ".0",
// booleans as "true" or "false", null or missing empty.
QString textoDe(const QJsonValue& v);
