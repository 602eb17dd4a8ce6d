#pragma once

#include <QCoro/QCoroTask>
#include <QDate>

#include <optional>

class QWidget;

namespace DatePicker {

// A modal calendar ("pt_BR") between the given days, opened on `inicial`; none when cancelled or the parent
// went away.
QCoro::Task<std::optional<QDate>> escolher(QWidget* parent, QDate inicial, QDate primeiro, QDate ultimo);

} // namespace DatePicker
