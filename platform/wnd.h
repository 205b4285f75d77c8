// CWnd: a window object bound to a widget, with a message table per class.
//
// Messages reach a window through WindowProc, which walks the class's message table and
// its bases' tables; a message without an entry goes to DefWindowProc. SendMessage runs the
// handler synchronously on the UI thread; PostMessage may be called from any thread and
// queues the message to the UI thread.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <type_traits>

#include "platform/types.h"

class QWidget;
class QTimer;
class QEvent;
class CWnd;
class CWndBridge;

using AFX_THUNK = LRESULT (*)(CWnd*, WPARAM, LPARAM);

struct AFX_MSGMAP_ENTRY {
    UINT nMessage; // 0 ends the table
    UINT nID;      // command number for WM_COMMAND entries, else 0
    AFX_THUNK pfn;
};

struct AFX_MSGMAP {
    const AFX_MSGMAP* pBaseMap;
    const AFX_MSGMAP_ENTRY* lpEntries;
};

namespace msgmap_detail {

template <class> struct Member;
template <class C, class R, class... A> struct Member<R (C::*)(A...)> {
    using Class = C;
    using Result = R;
    static constexpr std::size_t arity = sizeof...(A);
};

template <class T> T FromWord(std::uintptr_t v) {
    if constexpr (std::is_pointer_v<T>) {
        return reinterpret_cast<T>(v);
    } else {
        return static_cast<T>(v);
    }
}

template <class C, class R, class... A>
LRESULT Call(C* p, R (C::*pmf)(A...), WPARAM wParam, LPARAM lParam) {
    auto invoke = [&]() -> decltype(auto) {
        if constexpr (sizeof...(A) == 0) {
            return (p->*pmf)();
        } else if constexpr (sizeof...(A) == 1) {
            return (p->*pmf)(FromWord<A...>(wParam));
        } else {
            static_assert(sizeof...(A) == 2, "handlers take (), (wParam) or (wParam, lParam)");
            return (p->*pmf)(static_cast<WPARAM>(wParam), static_cast<LPARAM>(lParam));
        }
    };
    if constexpr (std::is_void_v<R>) {
        invoke();
        return 0;
    } else {
        return static_cast<LRESULT>(invoke());
    }
}

// One thunk per handler: casts the window to the handler's class and adapts the arguments.
template <auto PMF> LRESULT Thunk(CWnd* pWnd, WPARAM wParam, LPARAM lParam) {
    using C = typename Member<decltype(PMF)>::Class;
    return Call(static_cast<C*>(pWnd), PMF, wParam, lParam);
}

} // namespace msgmap_detail

// Table entries. Handlers take (), one argument (the wParam, converted) or (WPARAM, LPARAM).
template <auto PMF> constexpr AFX_MSGMAP_ENTRY OnMessage(UINT nMessage) {
    return {nMessage, 0, &msgmap_detail::Thunk<PMF>};
}
template <auto PMF> constexpr AFX_MSGMAP_ENTRY OnCommand(UINT nID) {
    return {WM_COMMAND, nID, &msgmap_detail::Thunk<PMF>};
}
constexpr AFX_MSGMAP_ENTRY EndOfMessageMap() { return {0, 0, nullptr}; }

// Declares a class's message table; define it in the .cpp with
//   const AFX_MSGMAP_ENTRY C::messageEntries[] = {..., EndOfMessageMap()};
//   const AFX_MSGMAP C::messageMap = {&Base::messageMap, C::messageEntries};
#define TAVRIN_MESSAGE_MAP()                                                                       \
public:                                                                                            \
    static const AFX_MSGMAP_ENTRY messageEntries[];                                                \
    static const AFX_MSGMAP messageMap;                                                            \
    const AFX_MSGMAP* GetMessageMap() const override { return &messageMap; }                       \
                                                                                                   \
private:

class CWnd {
public:
    CWnd();
    virtual ~CWnd();
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    static const AFX_MSGMAP_ENTRY messageEntries[];
    static const AFX_MSGMAP messageMap;
    virtual const AFX_MSGMAP* GetMessageMap() const { return &messageMap; }

    // Binding. Attach routes the widget's painting (when this class handles WM_PAINT) and
    // the events subclasses care about through this object; it does not take ownership.
    void Attach(QWidget* pWidget);
    QWidget* Detach();
    QWidget* GetWidget() const { return m_pWidget; }
    bool IsWindow() const { return m_pWidget != nullptr; }
    // The control number a widget carries (set when a template control is made).
    static void SetControlId(QWidget* pWidget, int nID);
    int GetDlgCtrlID() const;
    // The child control with that number, wrapped in a CWnd that lives as long as this one.
    CWnd* GetDlgItem(int nID);
    // Binds this object to the parent's child control nID.
    bool SubclassDlgItem(int nID, CWnd* pParent);
    // The CWnd that owns a widget through Attach, if any.
    static CWnd* FromWidget(QWidget* pWidget);

    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

    void SetWindowText(const std::string& text);
    std::string GetWindowText() const;
    void Invalidate(BOOL bErase = TRUE);
    void UpdateWindow();
    virtual void GetClientRect(CRect* pRect) const;
    // The widget that child controls are placed in (a dialog's client area).
    virtual QWidget* GetClientWidget() const { return m_pWidget; }
    void MoveWindow(int x, int y, int nWidth, int nHeight, BOOL bRepaint = TRUE);
    BOOL IsIconic() const;
    void SetFocus();

    // Window timers: arming an armed number restarts it; killing an unarmed one does nothing.
    UINT SetTimer(UINT nIDEvent, UINT nElapse);
    BOOL KillTimer(UINT nIDEvent);
    bool IsTimerArmed(UINT nIDEvent) const;

    int MessageBox(const std::string& text, const std::string& caption = std::string(),
                   UINT nType = MB_OK);

    // Shows (SW_SHOW) or hides (SW_HIDE) the window.
    void ShowWindow(int nCmdShow);
    BOOL IsWindowVisible() const;

    // A subclass procedure sees every message sent to this window before its message table;
    // it passes a message on with DefSubclassProc (and may act after it). Lets code outside
    // the window's class adapt its behaviour; an empty function removes it.
    using SubclassProc = std::function<LRESULT(UINT message, WPARAM wParam, LPARAM lParam)>;
    void SetSubclassProc(SubclassProc proc) { m_pfnSubclass = std::move(proc); }
    LRESULT DefSubclassProc(UINT message, WPARAM wParam, LPARAM lParam);

    // Whether the erase requested by the last Invalidate is still to be done.
    bool IsErasePending() const { return m_bErasePending; }

    // Called by the event bridge; returns true when the event was consumed.
    virtual bool OnWidgetEvent(QEvent* pEvent);

protected:
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // Default processing of the message being handled.
    LRESULT Default();
    // Copies the window text into a native widget that shows text.
    virtual void SyncTextToWidget();
    bool HasHandler(UINT message) const;
    const std::string& WindowTextStore() const { return m_strText; }

private:
    const AFX_MSGMAP_ENTRY* FindEntry(UINT message, UINT nID) const;
    LRESULT Dispatch(UINT message, WPARAM wParam, LPARAM lParam);
    // Runs handle() with the message as the current one (what Default() passes on), and
    // restores the message that was current before.
    template <class F> LRESULT WithCurrentMessage(UINT message, WPARAM wParam, LPARAM lParam,
                                                  F handle) {
        const UINT savedMsg = m_nCurMsg;
        const WPARAM savedW = m_wCurParam;
        const LPARAM savedL = m_lCurParam;
        m_nCurMsg = message;
        m_wCurParam = wParam;
        m_lCurParam = lParam;
        const LRESULT result = handle();
        m_nCurMsg = savedMsg;
        m_wCurParam = savedW;
        m_lCurParam = savedL;
        return result;
    }
    void DeliverPaint();

    QWidget* m_pWidget = nullptr;
    CWndBridge* m_pBridge = nullptr;
    std::string m_strText;
    bool m_bErasePending = false;
    // Self-painting windows repaint at most once a frame interval: an invalidation that
    // comes sooner after the last paint is carried out when the interval has passed.
    std::int64_t m_nLastPaintMs = -1;
    QTimer* m_pPaintTimer = nullptr;
    std::map<UINT, QTimer*> m_timers;
    std::map<int, CWnd*> m_items; // wrappers made by GetDlgItem, owned
    SubclassProc m_pfnSubclass;
    UINT m_nCurMsg = 0;
    WPARAM m_wCurParam = 0;
    LPARAM m_lCurParam = 0;

    friend class CWndBridge;
};
