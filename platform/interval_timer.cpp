/*
 * Wraps a QTimer that is created on the first Start and reused by later ones.
 */
#include "platform/interval_timer.h"

#include <QTimer>

CIntervalTimer::CIntervalTimer() = default;

CIntervalTimer::~CIntervalTimer() = default;

void CIntervalTimer::Start(int nMilliseconds, std::function<void()> onTick) {
    m_onTick = std::move(onTick);
    if (m_pTimer == nullptr) {
        m_pTimer = std::make_unique<QTimer>();
        // Connected once and reading m_onTick at each tick: a later Start swaps the callback,
        // where a second connection would call it twice per tick.
        QObject::connect(m_pTimer.get(), &QTimer::timeout, [this] {
            if (m_onTick) {
                m_onTick();
            }
        });
    }
    m_pTimer->start(nMilliseconds);
}

void CIntervalTimer::Stop() {
    if (m_pTimer != nullptr) {
        m_pTimer->stop();
    }
}
