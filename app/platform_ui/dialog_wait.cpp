#include "dialog_wait.h"

#include <QDialog>
#include <QPointer>

#include <coroutine>
#include <memory>

namespace {

class FirstFinish final
{
public:
    explicit FirstFinish(QDialog* dialog) : m_dialog(dialog) {}

    bool await_ready() const noexcept { return !m_dialog; }

    void await_suspend(std::coroutine_handle<> awaiting)
    {
        // Queued, so the caller resumes from the event loop and not inside done(); single-shot, so a second
        // `finished` queues nothing. The receiver is this wait's own: a dialog deleted on close keeps its queued
        // answer, and a wait that goes away takes its queued call with it.
        QObject::connect(
            m_dialog.data(), &QDialog::finished, m_receiver.get(),
            [this, awaiting](int result) {
                m_result = result;
                awaiting.resume();
            },
            Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
    }

    int await_resume() const noexcept { return m_result; }

private:
    QPointer<QDialog> m_dialog;
    std::unique_ptr<QObject> m_receiver = std::make_unique<QObject>();
    int m_result = QDialog::Rejected;
};

} // namespace

namespace DialogWait {

QCoro::Task<int> finished(QDialog* dialog)
{
    co_return co_await FirstFinish(dialog);
}

} // namespace DialogWait
