/*
 * Shows a row of text panes in a Qt widget. Create makes the widget and attaches it, SetIndicators
 * fixes the number of panes, and the per-pane methods then work on indexes below that number. Pane
 * rectangles are not stored: Layout derives them from the present client width for both
 * GetItemRect and OnPaint, so queried and painted places agree. The setters change m_panes and
 * request a repaint where one is wanted, while the drawing itself is done in OnPaint.
 */
#include "platform/statusbar.h"

#include <QPointer>
#include <QWidget>

#include <algorithm>

#include "platform/dc.h"
#include "platform/dialog_template.h"

namespace {
// Pane geometry: a pane is its text width plus a border of kPaneBorder pixels on each side;
// panes are kGap pixels apart and start kTop pixels below the bar's top edge.
constexpr int kPaneBorder = 3;
constexpr int kGap = 2;
constexpr int kTop = 2;
} // namespace

// The bar's widget, deleted with the bar unless its parent window took it down first.
class CStatusBarWidget {
public:
    explicit CStatusBarWidget(QWidget* pWidget) : m_pWidget(pWidget) {}
    ~CStatusBarWidget() { delete m_pWidget.data(); }

private:
    // QPointer turns null when Qt deletes the widget along with its parent, so the delete above
    // then does nothing and the widget is not freed twice.
    QPointer<QWidget> m_pWidget;
};

const AFX_MSGMAP_ENTRY CStatusBar::messageEntries[] = {
    OnMessage<&CStatusBar::OnPaint>(WM_PAINT),
    EndOfMessageMap(),
};
const AFX_MSGMAP CStatusBar::messageMap = {&CWnd::messageMap, CStatusBar::messageEntries};

CStatusBar::CStatusBar() = default;

CStatusBar::~CStatusBar() {
    // Undoes the Attach in Create before the widget goes, so that the window part does not refer
    // to a deleted widget.
    Detach();
    m_pOwned.reset();
}

BOOL CStatusBar::Create(CWnd* pParentWnd, DWORD dwStyle, UINT nID) {
    if (IsWindow() || pParentWnd == nullptr || pParentWnd->GetClientWidget() == nullptr) {
        return FALSE;
    }
    QWidget* parent = pParentWnd->GetClientWidget();
    auto* widget = new QWidget(parent);
    // Tells Qt that painting covers every pixel, so Qt does not clear the background first;
    // OnPaint must therefore go on filling the whole client area.
    widget->setAttribute(Qt::WA_OpaquePaintEvent);
    CWnd::SetControlId(widget, static_cast<int>(nID));
    m_pOwned = std::make_unique<CStatusBarWidget>(widget);
    Attach(widget);
    // CBRS_BOTTOM: along the parent's bottom edge, until the owner moves it.
    const int height = 20;
    // In a parent 300 pixels high the bar starts at 280; in one lower than the bar it starts at 0,
    // not above the top edge.
    widget->setGeometry(0, std::max(parent->height() - height, 0), parent->width(), height);
    if (dwStyle & WS_VISIBLE) {
        widget->show();
    }
    return TRUE;
}

BOOL CStatusBar::SetIndicators(const UINT* lpIDArray, int nIDCount) {
    if (nIDCount < 0 || (nIDCount > 0 && lpIDArray == nullptr)) {
        return FALSE;
    }
    // Earlier panes are dropped with their texts, styles and widths. A count of 0 is valid and
    // empties the bar; new panes have width 0 until SetPaneInfo sets one.
    m_panes.assign(static_cast<std::size_t>(nIDCount), Pane{});
    for (int i = 0; i < nIDCount; ++i) {
        m_panes[i].nID = lpIDArray[i];
    }
    // By default the first pane stretches and is drawn without a border.
    if (!m_panes.empty()) {
        m_panes[0].nStyle = SBPS_NOBORDERS | SBPS_STRETCH;
    }
    Invalidate(TRUE);
    return TRUE;
}

void CStatusBar::SetPaneInfo(int nIndex, UINT nID, UINT nStyle, int cxWidth) {
    if (nIndex < 0 || nIndex >= GetCount()) {
        return;
    }
    Pane& pane = m_panes[nIndex];
    pane.nID = nID;
    pane.nStyle = nStyle;
    // The width is for the text alone: 50 takes up 50 + 2 * 3 = 56 pixels in the bar. The pane's
    // text is kept.
    pane.cxText = std::max(cxWidth, 0);
    Invalidate(TRUE);
}

void CStatusBar::GetPaneInfo(int nIndex, UINT& nID, UINT& nStyle, int& cxWidth) const {
    if (nIndex < 0 || nIndex >= GetCount()) {
        // These zeros equal an ID_SEPARATOR pane with normal style and no width, so a caller
        // cannot recognise a bad index by them.
        nID = 0;
        nStyle = 0;
        cxWidth = 0;
        return;
    }
    nID = m_panes[nIndex].nID;
    nStyle = m_panes[nIndex].nStyle;
    cxWidth = m_panes[nIndex].cxText;
}

// With bUpdate false the text is only stored and appears with the next repaint, which suits
// several changes in a row.
BOOL CStatusBar::SetPaneText(int nIndex, const std::string& text, BOOL bUpdate) {
    if (nIndex < 0 || nIndex >= GetCount()) {
        return FALSE;
    }
    m_panes[nIndex].text = text;
    if (bUpdate) {
        // At once, not at the next idle update.
        Invalidate(FALSE);
        UpdateWindow();
    }
    return TRUE;
}

std::string CStatusBar::GetPaneText(int nIndex) const {
    return nIndex >= 0 && nIndex < GetCount() ? m_panes[nIndex].text : std::string();
}

int CStatusBar::CalcWidthForTexts() const {
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    CFont* pOld = dc.SelectObject(GetWindowFont(const_cast<CStatusBar*>(this)));
    int width = 0;
    for (int i = 0; i < GetCount(); ++i) {
        CRect measure{0, 0, 0, 0};
        dc.DrawText(m_panes[i].text, &measure, DT_SINGLELINE | DT_CALCRECT | DT_NOPREFIX);
        // The text and a blank's worth of room after it.
        const int text = measure.Width() + (measure.Width() > 0 ? 2 * kPaneBorder : 0);
        const bool bStretch = (m_panes[i].nStyle & SBPS_STRETCH) != 0;
        // A second pane set to 40 with a text measuring 50 adds 2 + 6 + max(40, 56) = 64. An empty
        // text adds no extra room.
        width += (i > 0 ? kGap : 0) + 2 * kPaneBorder +
                 (bStretch ? text : std::max(m_panes[i].cxText, text));
    }
    // The earlier font goes back in before dc is destroyed, so the window's font is not left
    // selected in it.
    dc.SelectObject(pOld);
    return width;
}

void CStatusBar::Layout(std::vector<CRect>* pRects) const {
    pRects->assign(m_panes.size(), CRect{});
    CRect client;
    GetClientRect(&client);
    // The stretching pane (the first one so marked) takes whatever the others leave.
    int fixed = 0;
    int stretch = -1;
    for (int i = 0; i < GetCount(); ++i) {
        if (i > 0) {
            fixed += kGap;
        }
        // A later pane also marked as stretching counts at its set width, so exactly one pane
        // absorbs the remainder.
        if ((m_panes[i].nStyle & SBPS_STRETCH) && stretch < 0) {
            stretch = i;
        } else {
            fixed += m_panes[i].cxText + 2 * kPaneBorder;
        }
    }
    int x = client.left;
    for (int i = 0; i < GetCount(); ++i) {
        int width = m_panes[i].cxText + 2 * kPaneBorder;
        if (i == stretch) {
            // With a client 300 wide and two further panes of 50, fixed is 2 * (2 + 56) = 116 and
            // the first pane gets 184. When the bar is too narrow it shrinks to 0 and the panes
            // after it run past the right edge.
            width = std::max(client.Width() - fixed, 0);
        }
        (*pRects)[i] = CRect{x, client.top + kTop, x + width, client.bottom};
        x += width + kGap;
    }
}

void CStatusBar::GetItemRect(int nIndex, CRect* pRect) const {
    if (nIndex < 0 || nIndex >= GetCount()) {
        *pRect = CRect{};
        return;
    }
    // One pane's place depends on the widths of the others, so the whole row is laid out even for
    // a single rectangle.
    std::vector<CRect> rects;
    Layout(&rects);
    *pRect = rects[nIndex];
}

void CStatusBar::OnPaint() {
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    dc.FillSolidRect(client, GetSysColor(COLOR_3DFACE));
    std::vector<CRect> rects;
    Layout(&rects);
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(GetSysColor(COLOR_BTNTEXT));
    for (int i = 0; i < GetCount(); ++i) {
        const Pane& pane = m_panes[i];
        CRect rect = rects[i];
        if ((pane.nStyle & SBPS_NOBORDERS) == 0) {
            // A thin sunken frame; SBPS_POPOUT raises it.
            CRect edge = rect;
            dc.DrawEdge(&edge, (pane.nStyle & SBPS_POPOUT) ? BDR_RAISEDINNER : BDR_SUNKENOUTER,
                        BF_RECT);
        }
        // Tested after the frame is drawn: a disabled pane keeps its border and loses only its
        // text.
        if (pane.nStyle & SBPS_DISABLED) {
            continue;
        }
        CRect text = rect;
        // Takes off the border that Layout added, so a 56 pixel pane leaves 50 for its text.
        text.DeflateRect(kPaneBorder, 1);
        // DT_NOPREFIX draws '&' as a plain character, matching how CalcWidthForTexts measures.
        dc.DrawText(pane.text, &text, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    }
}
