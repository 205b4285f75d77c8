#include "ui/panel_static.h"

const AFX_MSGMAP_ENTRY CSpecialStatic::messageEntries[] = {
    OnMessage<&CSpecialStatic::OnPaint>(WM_PAINT),
    EndOfMessageMap(),
};
const AFX_MSGMAP CSpecialStatic::messageMap = {&CStatic::messageMap,
                                               CSpecialStatic::messageEntries};

CSpecialStatic::CSpecialStatic() = default;

CSpecialStatic::~CSpecialStatic() = default;

void CSpecialStatic::SetColors(COLORREF crText, COLORREF crBack) {
    m_crText = crText;
    m_crBack = crBack;
}

// The default GUI font with a negative height, so that the letters (not the cell with its
// internal leading) are as tall as the face. Made once: later sizes keep this font.
void CSpecialStatic::CreatePanelFont(const CRect& rcInner) {
    LOGFONT lf{};
    GetObject(GetStockObject(DEFAULT_GUI_FONT), sizeof(LOGFONT), &lf);
    lf.lfHeight = rcInner.top - rcInner.bottom;
    auto font = std::make_unique<CFont>();
    if (font->CreateFontIndirect(&lf)) {
        m_pFont = std::move(font);
    }
}

void CSpecialStatic::OnPaint() {
    CPaintDC dc(this);
    CRect rect;
    GetClientRect(&rect);
    const int nWidth = rect.Width();
    const int nHeight = rect.Height();
    const std::string text = GetWindowText();

    CRect inner = rect;
    inner.DeflateRect(GetSystemMetrics(SM_CXEDGE), GetSystemMetrics(SM_CYEDGE));

    // A control painted before it has a face (no height yet) waits for a real size: a font
    // fixed from a zero height would stay wrong for the control's whole life.
    if (m_pFont == nullptr && inner.Height() > 0) {
        CreatePanelFont(inner);
    }

    CDC memDC;
    memDC.CreateCompatibleDC(&dc);
    CBitmap bitmap;
    bitmap.CreateCompatibleBitmap(&dc, nWidth, nHeight);
    CBitmap* pOldBitmap = memDC.SelectObject(&bitmap);

    memDC.FillSolidRect(inner, m_crBack);
    // The raised edge fills the ring between the client rectangle and the face; the sunken
    // edge lies on the face's outermost pixels, over the fill.
    memDC.DrawEdge(&rect, EDGE_RAISED, BF_RECT);
    memDC.DrawEdge(&inner, EDGE_SUNKEN, BF_RECT);

    const int nOldMode = memDC.SetBkMode(TRANSPARENT);
    CFont* pOldFont = memDC.SelectObject(m_pFont.get());
    memDC.SetTextColor(m_crText);
    memDC.DrawText(text, &inner, DT_CENTER | DT_VCENTER | DT_SINGLELINE);

    dc.BitBlt(0, 0, nWidth, nHeight, &memDC, 0, 0, SRCCOPY);

    memDC.SetBkMode(nOldMode);
    memDC.SelectObject(pOldFont);
    memDC.SelectObject(pOldBitmap);
    bitmap.DeleteObject();
    memDC.DeleteDC();
}
