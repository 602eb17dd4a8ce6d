#pragma once

#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace vt {

// How long a test waits for anything before it fails: far beyond a slow machine, short of a stuck run.
inline constexpr int kWaitDeadlineMs = 60000;

// A task that did not finish by its deadline: the test fails with this instead of hanging.
class WaitTimeout : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

namespace detail {

template <typename T> struct WaitState
{
    QEventLoop* loop = nullptr;
    std::exception_ptr failure;
    bool done = false;
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> result{};
};

// Owns what it touches, so a task that finishes after its deadline has passed writes to live memory.
template <typename T> QCoro::Task<void> runToEnd(QCoro::Task<T> task, std::shared_ptr<WaitState<T>> st)
{
    try {
        if constexpr (std::is_void_v<T>)
            co_await std::move(task);
        else
            st->result = co_await std::move(task);
    } catch (...) {
        st->failure = std::current_exception();
    }
    st->done = true;
    if (st->loop)
        st->loop->quit();
}

} // namespace detail

// Runs a task to its end in a local event loop and rethrows its failure; throws WaitTimeout when the task is
// still running at the deadline. (QCoro::waitFor never comes back from a task that throws, nor from one that
// finished before it was awaited.)
template <typename T> T wait(QCoro::Task<T> task, int deadlineMs = kWaitDeadlineMs)
{
    auto st = std::make_shared<detail::WaitState<T>>();
    auto running = detail::runToEnd(std::move(task), st);
    if (!st->done) {
        QEventLoop loop;
        QTimer deadline;
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
        deadline.start(deadlineMs);
        st->loop = &loop;
        loop.exec();
        st->loop = nullptr;
    }
    if (!st->done)
        throw WaitTimeout("vt::wait: a tarefa nao terminou em " + std::to_string(deadlineMs) + " ms");
    if (st->failure)
        std::rethrow_exception(st->failure);
    if constexpr (!std::is_void_v<T>)
        return std::move(*st->result);
}

// Polls (processing events) until `done` holds; past the deadline the test fails, naming what it waited for.
template <typename Pred> bool waitUntil(Pred done, const char* what = "a condicao", int deadlineMs = kWaitDeadlineMs)
{
    if (QTest::qWaitFor(done, deadlineMs))
        return true;
    ADD_FAILURE() << "esperou " << deadlineMs << " ms por: " << what;
    return false;
}

} // namespace vt
