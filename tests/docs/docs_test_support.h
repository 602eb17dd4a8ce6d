#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <optional>

namespace dt {

// Runs a task to its end on the test's event loop and passes its failure on (QCoro's waitFor would wait forever
// for a task that throws).
template <typename T> T run(QCoro::Task<T>&& task)
{
    std::exception_ptr error;
    std::optional<T> result;
    QCoro::waitFor([](QCoro::Task<T> t, std::exception_ptr* e, std::optional<T>* r) -> QCoro::Task<void> {
        try {
            r->emplace(co_await std::move(t));
        } catch (...) {
            *e = std::current_exception();
        }
    }(std::move(task), &error, &result));
    if (error)
        std::rethrow_exception(error);
    return std::move(*result);
}
inline void run(QCoro::Task<void>&& task)
{
    std::exception_ptr error;
    QCoro::waitFor([](QCoro::Task<void> t, std::exception_ptr* e) -> QCoro::Task<void> {
        try {
            co_await std::move(t);
        } catch (...) {
            *e = std::current_exception();
        }
    }(std::move(task), &error));
    if (error)
        std::rethrow_exception(error);
}

// Spins the event loop until the condition holds (false after the timeout).
bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 20000);

// All text of a PDF, page by page, read back with Qt PDF.
QStringList pdfPagesText(const QByteArray& pdf);

} // namespace dt
