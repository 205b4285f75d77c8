// A call made at most once an interval: asked for after a quiet moment it runs at once; asked for
// again within the interval, it runs once at the interval's end, however often it was asked
// meanwhile. For outputs that send the latest state: a flood of changes costs one send per
// interval, a lone change none of its latency.
#pragma once

#include <chrono>
#include <functional>

#include "platform/interval_timer.h"

class CPacedCall {
public:
    explicit CPacedCall(std::function<void()> call) : m_call(std::move(call)) {}

    // Zero: every request runs at once.
    void SetInterval(std::chrono::milliseconds interval) { m_interval = interval; }
    // Runs the call now, or at the end of the interval (once for every request until then).
    void Request();
    // Forgets a call that waits for the end of the interval.
    void Cancel();

private:
    std::function<void()> m_call;
    std::chrono::milliseconds m_interval{0};
    CIntervalTimer m_wait;
    bool m_bWaiting = false;
    std::chrono::steady_clock::time_point m_last; // when the call last ran
};
