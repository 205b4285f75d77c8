/*
 * Lets a Qt widget be driven by window messages. Sent and posted messages, timer ticks and paint
 * events all arrive at WindowProc, which offers them to the subclass procedure if one is set,
 * otherwise to the message map, and then to DefWindowProc. The bridge, a QObject belonging to each
 * CWnd, receives the Qt side of this and can outlive the window for a moment, so its callbacks ask
 * it for the owner each time. The widget finds its CWnd through a dynamic property that Attach
 * sets and Detach clears. The text is held here as bytes and copied into the widget.
 */
#include "platform/wnd.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPaintEvent>
#include <QTimer>
#include <QWidget>

#include "platform/codepage.h"
#include "platform/msgbox.h"
#include "platform/wnd_bridge.h"

namespace {
const char* const kOwnerProperty = "tavrinCWnd";
const char* const kIdProperty = "tavrinCtrlId";
} // namespace

QEvent::Type CPostedMessageEvent::EventType() {
    // Each registration hands out a new number, so it is done once and kept; otherwise
    // CWndBridge::event would not recognise the posted events.
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

bool CWndBridge::event(QEvent* e) {
    if (e->type() == CPostedMessageEvent::EventType()) {
        auto* posted = static_cast<CPostedMessageEvent*>(e);
        // Once the window has been destroyed the owner is null, and messages still queued are
        // dropped but count as handled.
        if (m_pOwner != nullptr) {
            m_pOwner->SendMessage(posted->m_nMessage, posted->m_wParam, posted->m_lParam);
        }
        return true;
    }
    return QObject::event(e);
}

bool CWndBridge::eventFilter(QObject* watched, QEvent* e) {
    if (m_pOwner != nullptr && watched == m_pOwner->GetWidget()) {
        return m_pOwner->OnWidgetEvent(e);
    }
    return false;
}

// The root of the map chain: an empty table and a null base, where FindEntry's walk ends.
const AFX_MSGMAP_ENTRY CWnd::messageEntries[] = {EndOfMessageMap()};
const AFX_MSGMAP CWnd::messageMap = {nullptr, CWnd::messageEntries};

// The bridge exists from the start, so messages can be posted and timers set before a widget is
// attached.
CWnd::CWnd() : m_pBridge(new CWndBridge(this)) {}

CWnd::~CWnd() {
    // These are the wrappers GetDlgItem made, which this window owns. Controls that have a CWnd of
    // their own are not in the map.
    for (auto& item : m_items) {
        delete item.second;
    }
    Detach();
    // The timers belong to the bridge, which is deleted only later, so they are stopped here.
    for (auto& timer : m_timers) {
        timer.second->stop();
    }
    // The bridge may be inside one of its own callbacks (a timer or a posted message whose
    // handler deletes this window): let Qt delete it once control has returned.
    m_pBridge->Orphan();
    m_pBridge->deleteLater();
}

// Lets go of the previous widget first; null means only that. The text held here is then written
// to the new widget, so text set before attaching shows up.
void CWnd::Attach(QWidget* pWidget) {
    Detach();
    m_pWidget = pWidget;
    if (m_pWidget != nullptr) {
        m_pWidget->setProperty(kOwnerProperty, QVariant::fromValue<void*>(this));
        m_pWidget->installEventFilter(m_pBridge);
        // A widget deleted by its parent before this object lets go of it is forgotten, so
        // nothing touches it afterwards.
        QObject::connect(m_pWidget, &QObject::destroyed, m_pBridge, [this, pWidget] {
            if (m_pWidget == pWidget) {
                m_pWidget = nullptr;
            }
        });
        SyncTextToWidget();
    }
}

QWidget* CWnd::Detach() {
    QWidget* w = m_pWidget;
    if (w != nullptr) {
        // The connection's lambda captures this, so it must be cut before the window goes or takes
        // another widget.
        QObject::disconnect(w, &QObject::destroyed, m_pBridge, nullptr);
        w->removeEventFilter(m_pBridge);
        // Another CWnd may have attached to the same widget since; its mark must stay.
        if (FromWidget(w) == this) {
            w->setProperty(kOwnerProperty, QVariant());
        }
    }
    m_pWidget = nullptr;
    return w;
}

CWnd* CWnd::FromWidget(QWidget* pWidget) {
    if (pWidget == nullptr) {
        return nullptr;
    }
    // A widget without the property yields an empty variant and so null.
    return static_cast<CWnd*>(pWidget->property(kOwnerProperty).value<void*>());
}

void CWnd::SetControlId(QWidget* pWidget, int nID) { pWidget->setProperty(kIdProperty, nID); }

int CWnd::GetDlgCtrlID() const {
    return m_pWidget != nullptr ? m_pWidget->property(kIdProperty).toInt() : 0;
}

// Searches children at any depth, and the first with the id wins. A control with a CWnd of its own
// gives that one; otherwise a wrapper is made and kept in m_items, so the caller must not delete
// it.
CWnd* CWnd::GetDlgItem(int nID) {
    if (m_pWidget == nullptr) {
        return nullptr;
    }
    const auto children = m_pWidget->findChildren<QWidget*>();
    for (QWidget* child : children) {
        QVariant id = child->property(kIdProperty);
        if (!id.isValid() || id.toInt() != nID) {
            continue;
        }
        if (CWnd* owner = FromWidget(child)) {
            return owner;
        }
        auto it = m_items.find(nID);
        if (it == m_items.end()) {
            CWnd* wrapper = new CWnd;
            wrapper->Attach(child);
            it = m_items.emplace(nID, wrapper).first;
        }
        return it->second;
    }
    return nullptr;
}

bool CWnd::SubclassDlgItem(int nID, CWnd* pParent) {
    if (pParent == nullptr || pParent->m_pWidget == nullptr) {
        return false;
    }
    // A wrapper made earlier by GetDlgItem gives the widget up to its real owner.
    auto it = pParent->m_items.find(nID);
    if (it != pParent->m_items.end()) {
        // Pointers that GetDlgItem returned earlier for this wrapper end here; callers must not
        // keep them past this call.
        delete it->second;
        pParent->m_items.erase(it);
    }
    const auto children = pParent->m_pWidget->findChildren<QWidget*>();
    for (QWidget* child : children) {
        QVariant id = child->property(kIdProperty);
        if (id.isValid() && id.toInt() == nID) {
            // Keep the text the template gave the control.
            if (auto* label = qobject_cast<QLabel*>(child)) {
                m_strText = EncodeAnsi(label->text());
            }
            // Attach writes m_strText into the widget, so the label's text has to be stored before
            // it.
            Attach(child);
            return true;
        }
    }
    return false;
}

const AFX_MSGMAP_ENTRY* CWnd::FindEntry(UINT message, UINT nID) const {
    // The walk goes from the most derived map to the base, so a derived handler hides an inherited
    // one. A message number of 0 ends a table, which means WM_NULL cannot be mapped. Only
    // WM_COMMAND also compares the id: an entry for command 5 does not answer command 7.
    for (const AFX_MSGMAP* map = GetMessageMap(); map != nullptr; map = map->pBaseMap) {
        for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e->nMessage != 0; ++e) {
            if (e->nMessage == message && (message != WM_COMMAND || e->nID == nID)) {
                return e;
            }
        }
    }
    return nullptr;
}

bool CWnd::HasHandler(UINT message) const { return FindEntry(message, 0) != nullptr; }

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return WindowProc(message, wParam, lParam);
}

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    // Qt's event queue takes ownership of the event. TRUE means queued, not handled, and pointers
    // in the parameters must stay valid until delivery.
    QCoreApplication::postEvent(m_pBridge, new CPostedMessageEvent(message, wParam, lParam));
    return TRUE;
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    return WithCurrentMessage(message, wParam, lParam, [&] {
        // The subclass procedure replaces the map lookup; it passes a message on by calling
        // DefSubclassProc.
        return m_pfnSubclass ? m_pfnSubclass(message, wParam, lParam)
                             : Dispatch(message, wParam, lParam);
    });
}

LRESULT CWnd::Dispatch(UINT message, WPARAM wParam, LPARAM lParam) {
    // The low word is the id for WM_COMMAND (0x00010005 gives 5); for other messages FindEntry
    // ignores it.
    if (const AFX_MSGMAP_ENTRY* e = FindEntry(message, LOWORD(wParam))) {
        return e->pfn(this, wParam, lParam);
    }
    return DefWindowProc(message, wParam, lParam);
}

LRESULT CWnd::DefSubclassProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // Default() inside a handler reaches this message's default processing.
    return WithCurrentMessage(message, wParam, lParam,
                              [&] { return Dispatch(message, wParam, lParam); });
}

// Replays the message being handled with its recorded parameters, whatever the handler did to its
// own copies.
LRESULT CWnd::Default() { return DefWindowProc(m_nCurMsg, m_wCurParam, m_lCurParam); }

LRESULT CWnd::DefWindowProc(UINT message, WPARAM, LPARAM lParam) {
    switch (message) {
    case WM_SETTEXT:
        // The text is copied, so the sender's buffer only has to last for the call.
        m_strText = lParam != 0 ? reinterpret_cast<const char*>(lParam) : "";
        SyncTextToWidget();
        return TRUE;
    case WM_ERASEBKGND:
        if (m_pWidget != nullptr) {
            // Qt allows painting on a widget only during its paint event, which is when
            // DeliverPaint sends this message.
            QPainter painter(m_pWidget);
            painter.fillRect(m_pWidget->rect(), m_pWidget->palette().color(QPalette::Button));
        }
        return TRUE;
    default:
        return 0;
    }
}

void CWnd::SyncTextToWidget() {
    if (m_pWidget == nullptr) {
        return;
    }
    // An edit box holds a value the user may confirm unchanged: Latin-1 gives every byte back
    // as it was. Everything else only shows its text, in the system's code page.
    if (auto* edit = qobject_cast<QLineEdit*>(m_pWidget)) {
        edit->setText(DecodeLatin1(m_strText));
        return;
    }
    const QString text = DecodeAnsi(m_strText);
    if (auto* button = qobject_cast<QAbstractButton*>(m_pWidget)) {
        button->setText(text);
    } else if (auto* group = qobject_cast<QGroupBox*>(m_pWidget)) {
        group->setTitle(text);
    } else if (auto* label = qobject_cast<QLabel*>(m_pWidget)) {
        // A label with a paint handler draws itself; its text stays in m_strText for that handler
        // to use.
        if (!HasHandler(WM_PAINT)) {
            label->setText(text);
        }
    } else if (m_pWidget->isWindow()) {
        m_pWidget->setWindowTitle(text);
    }
}

void CWnd::SetWindowText(const std::string& text) {
    // Going through the message lets a subclass procedure or a mapped handler see the change. The
    // call is synchronous, so the pointer stays valid throughout.
    SendMessage(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

std::string CWnd::GetWindowText() const {
    // The user may have typed since the last WM_SETTEXT, so an edit box is read from the widget.
    // With no widget the cast gives null and the stored text is returned.
    if (auto* edit = qobject_cast<QLineEdit*>(m_pWidget)) {
        return EncodeLatin1(edit->text());
    }
    return m_strText;
}

namespace {
// About the refresh rate of a screen: faster repaints would never be seen.
constexpr std::int64_t kPaintIntervalMs = 16;

std::int64_t NowMs() {
    static QElapsedTimer clock = [] {
        QElapsedTimer c;
        c.start();
        return c;
    }();
    return clock.elapsed();
}
} // namespace

void CWnd::Invalidate(BOOL bErase) {
    // The request to erase stays until the next paint; a later call with FALSE does not withdraw
    // it.
    if (bErase) {
        m_bErasePending = true;
    }
    if (m_pWidget == nullptr) {
        return;
    }
    const std::int64_t since = NowMs() - m_nLastPaintMs;
    // A window that paints itself is held to one repaint per interval: painted at 100 ms and
    // invalidated at 106, it waits the remaining 10 ms. The first paint, and widgets Qt paints, go
    // ahead at once.
    if (m_nLastPaintMs < 0 || since >= kPaintIntervalMs || !HasHandler(WM_PAINT)) {
        m_pWidget->update();
        return;
    }
    if (m_pPaintTimer == nullptr) {
        m_pPaintTimer = new QTimer(m_pBridge);
        m_pPaintTimer->setSingleShot(true);
        // The lambda holds the bridge and not this, because the window may be gone when the timer
        // fires.
        QObject::connect(m_pPaintTimer, &QTimer::timeout, m_pBridge, [bridge = m_pBridge] {
            if (CWnd* owner = bridge->Owner(); owner != nullptr && owner->m_pWidget != nullptr) {
                owner->m_pWidget->update();
            }
        });
    }
    // A timer already running covers this call too, so a burst of invalidations ends in one
    // repaint.
    if (!m_pPaintTimer->isActive()) {
        m_pPaintTimer->start(static_cast<int>(kPaintIntervalMs - since));
    }
}

void CWnd::UpdateWindow() {
    if (m_pWidget != nullptr) {
        // Paints before returning, without regard to the interval that Invalidate keeps.
        m_pWidget->repaint();
    }
}

void CWnd::GetClientRect(CRect* pRect) const {
    if (m_pWidget == nullptr) {
        *pRect = CRect{};
        return;
    }
    *pRect = CRect{0, 0, m_pWidget->width(), m_pWidget->height()};
}

void CWnd::MoveWindow(int x, int y, int nWidth, int nHeight, BOOL bRepaint) {
    if (m_pWidget != nullptr) {
        m_pWidget->setGeometry(x, y, nWidth, nHeight);
        if (bRepaint) {
            m_pWidget->update();
        }
    }
}

BOOL CWnd::IsIconic() const {
    // Asks the top-level window, so a child control reports whether its dialog is minimised.
    return m_pWidget != nullptr && m_pWidget->window()->isMinimized() ? TRUE : FALSE;
}

void CWnd::SetFocus() {
    if (m_pWidget != nullptr) {
        m_pWidget->setFocus(Qt::OtherFocusReason);
    }
}

void CWnd::ShowWindow(int nCmdShow) {
    if (m_pWidget != nullptr) {
        m_pWidget->setVisible(nCmdShow != SW_HIDE);
    }
}

BOOL CWnd::IsWindowVisible() const {
    return m_pWidget != nullptr && m_pWidget->isVisible() ? TRUE : FALSE;
}

bool CWnd::OnWidgetEvent(QEvent* pEvent) {
    if (pEvent->type() == QEvent::Paint && HasHandler(WM_PAINT)) {
        DeliverPaint();
        // Returning true keeps the widget from painting itself over what the handlers drew.
        return true;
    }
    return false;
}

// Runs inside the widget's paint event, so the handlers may paint on it.
void CWnd::DeliverPaint() {
    // The time is taken before the handlers run, so a handler that invalidates its own window gets
    // a delayed repaint instead of an immediate one.
    m_nLastPaintMs = NowMs();
    // This paint shows everything invalidated so far: a deferred repaint is not needed.
    if (m_pPaintTimer != nullptr) {
        m_pPaintTimer->stop();
    }
    if (m_bErasePending) {
        // Cleared before the message is sent, so that an erase requested by a handler is kept for
        // the next paint.
        m_bErasePending = false;
        SendMessage(WM_ERASEBKGND, 0, 0);
    }
    SendMessage(WM_PAINT, 0, 0);
}

UINT CWnd::SetTimer(UINT nIDEvent, UINT nElapse) {
    QTimer*& timer = m_timers[nIDEvent];
    // An id used before keeps its timer, and starting it again below restarts it with the new
    // interval instead of adding a second one.
    if (timer == nullptr) {
        timer = new QTimer(m_pBridge);
        timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer, &QTimer::timeout, m_pBridge, [bridge = m_pBridge, nIDEvent] {
            if (CWnd* owner = bridge->Owner()) {
                owner->SendMessage(WM_TIMER, nIDEvent, 0);
            }
        });
    }
    timer->start(static_cast<int>(nElapse));
    return nIDEvent;
}

BOOL CWnd::KillTimer(UINT nIDEvent) {
    auto it = m_timers.find(nIDEvent);
    // A stopped timer stays in the map for reuse, so being present is not enough: killing it twice
    // gives FALSE the second time.
    if (it == m_timers.end() || !it->second->isActive()) {
        return FALSE;
    }
    it->second->stop();
    return TRUE;
}

bool CWnd::IsTimerArmed(UINT nIDEvent) const {
    auto it = m_timers.find(nIDEvent);
    return it != m_timers.end() && it->second->isActive();
}

int CWnd::MessageBox(const std::string& text, const std::string& caption, UINT nType) {
    // An empty caption is replaced by the application's name.
    return PresentMessageBox(text, caption.empty() ? AfxGetAppName() : caption, nType);
}
