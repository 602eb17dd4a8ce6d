#pragma once

#include "qt_test_support.h"
#include <QByteArray>
#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <optional>

namespace dt {

template <typename T> T run(QCoro::Task<T>&& task)
{
    return vt::wait(std::move(task));
}

// Spins the event loop until the condition holds (false after the timeout).
bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 20000);

// All text of a PDF, page by page, read back with Qt PDF.
QStringList pdfPagesText(const QByteArray& pdf);

} // namespace dt
