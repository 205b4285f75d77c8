// A repeating timer that calls a function on the UI thread, for objects that are not windows.
#pragma once

#include <functional>
#include <memory>

class QTimer;

class CIntervalTimer {
public:
    CIntervalTimer();
    ~CIntervalTimer();
    CIntervalTimer(const CIntervalTimer&) = delete;
    CIntervalTimer& operator=(const CIntervalTimer&) = delete;

    // Calls onTick every nMilliseconds from now on (restarts an armed timer).
    void Start(int nMilliseconds, std::function<void()> onTick);
    void Stop();

private:
    std::unique_ptr<QTimer> m_pTimer;
    std::function<void()> m_onTick;
};
