#include "ui/panel_static.h"

#include <algorithm>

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
    if (m_nBaseHeight > 0 || m_eStale != EStale::NONE) {
        PaintAdapted();
        return;
    }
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

namespace {
// The stripes over a stale lamp: a grey that shows on any face colour, one stripe every eight
// pixels (at scale 1), two pixels wide.
constexpr COLORREF STALE_HATCH = RGB(0x70, 0x70, 0x70);
constexpr int STALE_HATCH_PERIOD = 8;
constexpr int STALE_HATCH_WIDTH = 2;

// The margin around the scaled text, inside the sunken ring: this share of the height (1/20)
// on each side, at least two pixels (an accent may stand a pixel above the font's ascent).
constexpr int PANEL_MARGIN_PARTS = 20;
constexpr int PANEL_MIN_MARGIN = 2;

COLORREF Dimmed(COLORREF cr) {
    return RGB(GetRValue(cr) / 3, GetGValue(cr) / 3, GetBValue(cr) / 3);
}
} // namespace

void CSpecialStatic::SetScaling(int nBaseHeight) {
    m_nBaseHeight = std::max(nBaseHeight, 0);
    m_nFontFace = -1;
}

void CSpecialStatic::FitPanelFont(CDC* pDC, const CRect& rcInner, const std::string& text,
                                  int nSpare) {
    if (m_pFont != nullptr && m_nFontFace == rcInner.Height() && m_strFontText == text) {
        return;
    }
    LOGFONT lf{};
    GetObject(GetStockObject(DEFAULT_GUI_FONT), sizeof(LOGFONT), &lf);
    // The whole line (accents above capitals, descenders below) stays inside the face with a
    // margin all round: a font sized to the face's height alone ran its descenders into the
    // bottom bevel and put wide capitals against the sides.
    const int nMargin = nSpare + std::max(PANEL_MIN_MARGIN, rcInner.Height() / PANEL_MARGIN_PARTS);
    const int nWidth = std::max(rcInner.Width() - 2 * nMargin, 1);
    int nHeight = std::max(rcInner.Height() - 2 * nMargin, 1);
    auto font = std::make_unique<CFont>();
    // The width of a text grows in proportion to its height, less the rounding of each glyph:
    // one proportional step, then a pixel at a time until it fits. A positive height asks for
    // the line's cell (ascent and descent) to be that tall.
    for (int nTries = 0; nTries < 64; ++nTries) {
        lf.lfHeight = nHeight;
        if (!font->CreateFontIndirect(&lf)) {
            return;
        }
        CFont* pOld = pDC->SelectObject(font.get());
        CRect measure{0, 0, 0, 0};
        pDC->DrawText(text, &measure, DT_SINGLELINE | DT_CALCRECT);
        pDC->SelectObject(pOld);
        if (measure.Width() <= nWidth || nHeight <= 1) {
            break;
        }
        const int nScaled =
            static_cast<int>(static_cast<long long>(nHeight) * nWidth / measure.Width());
        nHeight = std::max(1, std::min(nHeight - 1, nScaled));
    }
    m_pFont = std::move(font);
    m_nFontFace = rcInner.Height();
    m_strFontText = text;
}

void CSpecialStatic::PaintAdapted() {
    // Straight onto the window: its backing store already shows the result in one piece, so
    // a full-screen panel costs no second bitmap and copy, and a screen with a device pixel
    // ratio above 1 gets every line and letter at its own resolution.
    CPaintDC dc(this);
    CRect rect;
    GetClientRect(&rect);
    const std::string text = GetWindowText();

    // Each of the four bevel rings is one pixel at scale 1 and widens with the height.
    const int nRing =
        m_nBaseHeight > 0 ? std::max(1, (rect.Height() + m_nBaseHeight / 2) / m_nBaseHeight) : 1;
    CRect inner = rect;
    inner.DeflateRect(2 * nRing, 2 * nRing);

    if (inner.Height() > 0) {
        if (m_nBaseHeight > 0) {
            FitPanelFont(&dc, inner, text, 2 * nRing);
        } else if (m_pFont == nullptr) {
            CreatePanelFont(inner);
        }
    }

    switch (m_eStale) {
    case EStale::NONE:
        dc.FillSolidRect(inner, m_crBack);
        break;
    case EStale::OFF:
        dc.FillSolidRect(inner, RGB(0, 0, 0));
        break;
    case EStale::DIM:
        dc.FillSolidRect(inner, Dimmed(m_crBack));
        dc.FillHatchRect(inner, STALE_HATCH, STALE_HATCH_PERIOD * nRing, STALE_HATCH_WIDTH * nRing);
        break;
    }
    // The rings of each edge, outermost first: raised outside the face, sunken on its outer
    // pixels.
    CRect ring = rect;
    for (UINT nPart : {BDR_RAISEDOUTER, BDR_RAISEDINNER, BDR_SUNKENOUTER, BDR_SUNKENINNER}) {
        for (int i = 0; i < nRing; ++i) {
            dc.DrawEdge(&ring, nPart, BF_RECT | BF_ADJUST);
        }
    }

    if (!text.empty() && m_pFont != nullptr) {
        dc.SetBkMode(TRANSPARENT);
        dc.SelectObject(m_pFont.get());
        dc.SetTextColor(m_crText);
        dc.DrawText(text, &inner, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
}
