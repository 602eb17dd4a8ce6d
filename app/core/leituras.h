#pragma once

#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QList>

#include <vector>

// Reads a page starts together.
namespace Leituras {

// Awaits every read, in order, and gives their answers in that order. When any failed, the first failure is
// thrown once all have ended, so none is left running.
QCoro::Task<QList<QJsonArray>> todas(std::vector<QCoro::Task<QJsonArray>> leituras);

} // namespace Leituras
