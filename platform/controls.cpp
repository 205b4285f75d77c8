/*
 * Builds the static text and the progress bar on plain Qt widgets. Create makes the widget, gives
 * it to a CCreatedWidget that owns it, attaches the control to it and then places it. The progress
 * bar's public methods only send PBM_ messages; DefWindowProc keeps the range and position and
 * answers them, so direct calls and messages from elsewhere act on the same state. Painting reads
 * that state back.
 */
#include "platform/controls.h"

#include <QLabel>
#include <QPointer>
#include <QWidget>

#include <algorithm>

#include "platform/dc.h"

// A widget that a control object made with Create, and deletes with itself. When the parent
// takes the widget down first, the object lets go of it, so that nothing touches it later.
class CCreatedWidget : public QObject {
public:
    CCreatedWidget(CWnd* pOwner, QWidget* pWidget) : m_pWidget(pWidget) {
        // The connection has this object as its receiver, so it ends when this object does and
        // cannot reach an owner that is already gone.
        QObject::connect(pWidget, &QObject::destroyed, this, [pOwner] { pOwner->Detach(); });
    }
    ~CCreatedWidget() override {
        if (m_pWidget != nullptr) {
            // Cut the connection first, or deleting the widget would call back into an owner that
            // may be in the middle of its own destruction.
            QObject::disconnect(m_pWidget, nullptr, this, nullptr);
            delete m_pWidget.data();
        }
    }

private:
    QPointer<QWidget> m_pWidget;
};

namespace {

// The alignment bits of a static control's style.
constexpr DWORD kStaticAlignMask = 0x0003;
constexpr DWORD kStaticCenter = 0x0001;
constexpr DWORD kStaticRight = 0x0002;

QWidget* ParentWidget(CWnd* pParentWnd) {
    return pParentWnd != nullptr ? pParentWnd->GetWidget() : nullptr;
}

void PlaceChild(QWidget* pWidget, const CRect& rect, DWORD dwStyle, UINT nID) {
    // A rectangle with right before left, or bottom before top, gives a size of zero instead of a
    // negative one.
    pWidget->setGeometry(rect.left, rect.top, std::max(rect.Width(), 0),
                         std::max(rect.Height(), 0));
    CWnd::SetControlId(pWidget, static_cast<int>(nID));
    if (dwStyle & WS_VISIBLE) {
        pWidget->show();
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------

CStatic::CStatic() = default;

CStatic::~CStatic() {
    // Let go of the widget before it is deleted, so that the base class destructor, which runs
    // last, does not meet a deleted widget.
    Detach();
    m_pCreated.reset();
}

BOOL CStatic::Create(const std::string& text, DWORD dwStyle, const CRect& rect, CWnd* pParentWnd,
                     UINT nID) {
    if (IsWindow()) {
        return FALSE;
    }
    auto* label = new QLabel(ParentWidget(pParentWnd));
    // Left to itself, QLabel guesses whether a text is rich text and would render markup in it.
    label->setTextFormat(Qt::PlainText);
    const DWORD align = dwStyle & kStaticAlignMask;
    label->setAlignment((align == kStaticCenter  ? Qt::AlignHCenter
                         : align == kStaticRight ? Qt::AlignRight
                                                 : Qt::AlignLeft) |
                        Qt::AlignTop);
    m_pCreated = std::make_unique<CCreatedWidget>(this, label);
    Attach(label);
    SetWindowText(text);
    PlaceChild(label, rect, dwStyle, nID);
    return TRUE;
}

// ---------------------------------------------------------------------------------------------

const AFX_MSGMAP_ENTRY CProgressCtrl::messageEntries[] = {
    OnMessage<&CProgressCtrl::OnPaint>(WM_PAINT),
    EndOfMessageMap(),
};
const AFX_MSGMAP CProgressCtrl::messageMap = {&CWnd::messageMap, CProgressCtrl::messageEntries};

CProgressCtrl::CProgressCtrl() = default;

CProgressCtrl::~CProgressCtrl() {
    Detach();
    m_pCreated.reset();
}

BOOL CProgressCtrl::Create(DWORD dwStyle, const CRect& rect, CWnd* pParentWnd, UINT nID) {
    if (IsWindow()) {
        return FALSE;
    }
    auto* widget = new QWidget(ParentWidget(pParentWnd));
    m_pCreated = std::make_unique<CCreatedWidget>(this, widget);
    Attach(widget);
    PlaceChild(widget, rect, dwStyle, nID);
    return TRUE;
}

void CProgressCtrl::SetRange(short nLower, short nUpper) {
    // Each limit keeps its low 16 bits only: a lower limit of -1 is stored as 65535.
    SendMessage(PBM_SETRANGE, 0, MAKELPARAM(nLower, nUpper));
}

void CProgressCtrl::GetRange(int& nLower, int& nUpper) {
    PBRANGE range{};
    SendMessage(PBM_GETRANGE, TRUE, reinterpret_cast<LPARAM>(&range));
    nLower = range.iLow;
    nUpper = range.iHigh;
}

int CProgressCtrl::SetPos(int nPos) {
    return static_cast<int>(SendMessage(PBM_SETPOS, static_cast<WPARAM>(nPos), 0));
}

int CProgressCtrl::GetPos() {
    return static_cast<int>(SendMessage(PBM_GETPOS, 0, 0));
}

LRESULT CProgressCtrl::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case PBM_SETRANGE: {
        const LRESULT previous = MAKELPARAM(m_nLower, m_nUpper);
        m_nLower = LOWORD(static_cast<std::uintptr_t>(lParam));
        m_nUpper = HIWORD(static_cast<std::uintptr_t>(lParam));
        // The limits may arrive in reverse order, while std::clamp needs the smaller one first.
        // Narrowing the range moves the position too: 80 in a new range of 0 to 50 becomes 50.
        m_nPos = std::clamp(m_nPos, std::min(m_nLower, m_nUpper), std::max(m_nLower, m_nUpper));
        Invalidate(FALSE);
        return previous;
    }
    case PBM_SETPOS: {
        const int previous = m_nPos;
        // The position travels as an int in the word parameter.
        const int requested = static_cast<int>(static_cast<std::intptr_t>(wParam));
        // The signed conversion above keeps negative requests negative, so with the range 0 to 100
        // a request of -5 gives 0 and not 100.
        m_nPos = std::clamp(requested, std::min(m_nLower, m_nUpper), std::max(m_nLower, m_nUpper));
        if (m_nPos != previous) {
            Invalidate(FALSE);
        }
        return previous;
    }
    case PBM_GETPOS:
        return m_nPos;
    case PBM_GETRANGE:
        if (lParam != 0) {
            auto* range = reinterpret_cast<PBRANGE*>(lParam);
            range->iLow = m_nLower;
            range->iHigh = m_nUpper;
        }
        // The return value carries one limit only, chosen by wParam; a caller who wants both
        // passes a PBRANGE.
        return wParam != 0 ? m_nLower : m_nUpper;
    default:
        return CWnd::DefWindowProc(message, wParam, lParam);
    }
}

// A plain bar in the highlight colour on the button face, for a bar that no subclass paints.
void CProgressCtrl::OnPaint() {
    CPaintDC dc(this);
    CRect rect;
    GetClientRect(&rect);
    dc.FillSolidRect(rect, GetSysColor(COLOR_BTNFACE));
    CRect interior = rect;
    interior.DeflateRect(1, 1);
    // Computed in 64 bits so that position times width cannot overflow. With the range 0 to 100,
    // position 25 and an interior 198 wide, 25 * 198 / 100 fills 49 pixels. In a reversed range
    // both differences are negative, so the quotient is still not negative.
    const long long span = static_cast<long long>(m_nUpper) - m_nLower;
    if (span != 0 && !interior.IsRectEmpty()) {
        const long long filled =
            (static_cast<long long>(m_nPos) - m_nLower) * interior.Width() / span;
        dc.FillSolidRect(interior.left, interior.top, static_cast<int>(filled), interior.Height(),
                         GetSysColor(COLOR_HIGHLIGHT));
    }
}
