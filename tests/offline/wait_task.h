/*
 * Wraps the task in a coroutine that stores whatever it throws, so the coroutine being waited for
 * ends normally and the failure is rethrown after the wait.
 */
#pragma once

#include <QCoro/QCoroTask>

#include <exception>
#include <optional>

// Runs a task to completion on the event loop and rethrows its failure (QCoro::waitFor alone hangs when the
// task throws).
template <typename T> T waitTask(QCoro::Task<T> task)
{
    std::exception_ptr failure;
    if constexpr (std::is_void_v<T>) {
        // Captures nothing: the pointers are parameters, which the coroutine frame copies, while
        // captures would live in the closure.
        auto wrap = [](QCoro::Task<void> t, std::exception_ptr* f) -> QCoro::Task<void> {
            try {
                co_await std::move(t);
            } catch (...) {
                *f = std::current_exception();
            }
        };
        QCoro::waitFor(wrap(std::move(task), &failure));
        if (failure)
            std::rethrow_exception(failure);
    } else {
        std::optional<T> result;
        auto wrap = [](QCoro::Task<T> t, std::optional<T>* r, std::exception_ptr* f) -> QCoro::Task<void> {
            try {
                r->emplace(co_await std::move(t));
            } catch (...) {
                *f = std::current_exception();
            }
        };
        QCoro::waitFor(wrap(std::move(task), &result, &failure));
        if (failure)
            std::rethrow_exception(failure);
        // Reached only when nothing was thrown, so emplace has run and the optional holds a value.
        return std::move(*result);
    }
}
