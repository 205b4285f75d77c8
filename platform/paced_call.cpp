/*
 * Measures the time since the last run to call now or arm one timer.
 */
#include "platform/paced_call.h"

void CPacedCall::Request() {
    if (m_bWaiting) {
        return; // it runs at the end of the interval
    }
    const auto now = std::chrono::steady_clock::now();
    if (now - m_last >= m_interval) {
        m_last = now;
        m_call();
        return;
    }
    m_bWaiting = true;
    // Rounded up so the wait is not short: 27.3 ms left gives 28.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(m_interval - (now - m_last));
    m_wait.Start(static_cast<int>(wait.count()), [this] {
        m_wait.Stop();
        // Cleared before the call, so a request from inside it counts.
        m_bWaiting = false;
        m_last = std::chrono::steady_clock::now();
        m_call();
    });
}

void CPacedCall::Cancel() {
    m_wait.Stop();
    m_bWaiting = false;
}
