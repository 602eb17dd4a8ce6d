#pragma once

#include <atomic>
#include <chrono>

namespace vb {

// Tells when the server has gone quiet after work, so the heap its threads freed can be given back: glibc keeps
// each thread's freed memory in that thread's arena, and a burst of large answers left the idle server holding
// it. Requests start and end on any thread; due() is asked from one.
class IdleTrim
{
public:
    using Clock = std::chrono::steady_clock;

    explicit IdleTrim(Clock::duration quiet) : m_quiet(quiet) {}

    void begin() { m_active.fetch_add(1, std::memory_order_relaxed); }

    void end(Clock::time_point now)
    {
        m_lastEnd.store(now.time_since_epoch().count(), std::memory_order_relaxed);
        m_worked.store(true, std::memory_order_relaxed);
        m_active.fetch_sub(1, std::memory_order_release);
    }

    // True once per quiet spell: nothing in progress, work done since the last time, and none for `quiet`.
    bool due(Clock::time_point now)
    {
        if (m_active.load(std::memory_order_acquire) > 0 || !m_worked.load(std::memory_order_relaxed))
            return false;
        const Clock::time_point last{Clock::duration(m_lastEnd.load(std::memory_order_relaxed))};
        if (now - last < m_quiet)
            return false;
        m_worked.store(false, std::memory_order_relaxed);
        return true;
    }

private:
    Clock::duration m_quiet;
    std::atomic<int> m_active{0};
    std::atomic<bool> m_worked{false};
    std::atomic<Clock::rep> m_lastEnd{0};
};

} // namespace vb
