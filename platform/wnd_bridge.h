// The QObject side of a CWnd: filters its widget's events, receives posted messages and
// owns its timers. Internal to the platform layer.
#pragma once

#include <QEvent>
#include <QObject>

#include "platform/types.h"

class CWnd;

class CPostedMessageEvent : public QEvent {
public:
    static QEvent::Type EventType();
    CPostedMessageEvent(UINT message, WPARAM wParam, LPARAM lParam)
        : QEvent(EventType()), m_nMessage(message), m_wParam(wParam), m_lParam(lParam) {}
    UINT m_nMessage;
    WPARAM m_wParam;
    LPARAM m_lParam;
};

class CWndBridge : public QObject {
public:
    explicit CWndBridge(CWnd* pOwner) : m_pOwner(pOwner) {}
    void Orphan() { m_pOwner = nullptr; }
    CWnd* Owner() const { return m_pOwner; }

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    CWnd* m_pOwner;
};
