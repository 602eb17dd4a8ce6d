#pragma once

#include <QCoro/QCoroTask>

class QDialog;

namespace DialogWait {

// Waits for the dialog's first `finished` and gives its result. A dialog answered twice (Enter and a click
// together, two saves ending) emits `finished` again; that second one reaches no wait, so a coroutine that has
// moved on, and freed what it waited with, is never resumed twice. The dialog stays the caller's to delete.
QCoro::Task<int> finished(QDialog* dialog);

} // namespace DialogWait
