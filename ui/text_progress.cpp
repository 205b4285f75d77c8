/*
 * Paints a progress bar with text across it. ProgressBarLength turns a position into a pixel
 * count, and DrawBar uses it both to fill the bar and to clip the second text pass. OnPaint
 * composes everything in a memory bitmap and copies it to the window in one step, so no half-drawn
 * state is seen. Position, range and text are held by the base control and read back at each
 * paint; only the font is kept here.
 */
#include "ui/text_progress.h"

#include <algorithm>
#include <cstring>

int ProgressBarLength(int nPos, int nLower, int nUpper, int nWidth) {
    // The width test also protects the clamp below, whose upper bound must not be less than its
    // lower one.
    if (nUpper == nLower || nWidth <= 0) {
        return 0;
    }
    const long long len = (static_cast<long long>(nPos) - nLower) * (nWidth - 1) /
                          (static_cast<long long>(nUpper) - nLower);
    // A position outside the range is pinned to an empty or full bar. Position 50 of 0 to 100 in
    // 200 pixels gives 50 * 199 / 100 = 99.
    return static_cast<int>(std::clamp<long long>(len, 0, nWidth - 1));
}

const AFX_MSGMAP_ENTRY CTextProgressCtrl::messageEntries[] = {
    OnMessage<&CTextProgressCtrl::OnPaint>(WM_PAINT),
    OnMessage<&CTextProgressCtrl::OnEraseBkgnd>(WM_ERASEBKGND),
    OnMessage<&CTextProgressCtrl::OnSetText>(WM_SETTEXT),
    EndOfMessageMap(),
};
const AFX_MSGMAP CTextProgressCtrl::messageMap = {&CProgressCtrl::messageMap,
                                                  CTextProgressCtrl::messageEntries};

CTextProgressCtrl::CTextProgressCtrl() = default;

CTextProgressCtrl::~CTextProgressCtrl() {
    m_font.DeleteObject();
}

void CTextProgressCtrl::SetTextFont(const LOGFONT& logFont) {
    LOGFONT lf{};
    lf.lfHeight = logFont.lfHeight;
    lf.lfWidth = 0;
    lf.lfEscapement = 0;
    lf.lfOrientation = 0;
    lf.lfWeight = FW_NORMAL;
    lf.lfItalic = FALSE;
    lf.lfUnderline = FALSE;
    lf.lfStrikeOut = FALSE;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfOutPrecision = OUT_DEFAULT_PRECIS;
    lf.lfClipPrecision = CLIP_DEFAULT_PRECIS;
    lf.lfQuality = DEFAULT_QUALITY;
    lf.lfPitchAndFamily = DEFAULT_PITCH | FF_DONTCARE;
    std::memcpy(lf.lfFaceName, logFont.lfFaceName, LF_FACESIZE);
    // The copied name may fill the whole array, so the terminator is forced.
    lf.lfFaceName[LF_FACESIZE - 1] = '\0';
    // Releases the font of an earlier call, so the method can be called again.
    m_font.DeleteObject();
    m_font.CreateFontIndirect(&lf);
}

// The text is stored first, so that the repaint draws the new one; no erase, since the paint
// covers every pixel and an erase would flicker at each download step.
LRESULT CTextProgressCtrl::OnSetText(WPARAM, LPARAM) {
    Default();
    Invalidate(FALSE);
    return TRUE;
}

// A nonzero result tells Windows the background is dealt with, so it is not erased before OnPaint.
LRESULT CTextProgressCtrl::OnEraseBkgnd(WPARAM, LPARAM) {
    return TRUE;
}

void CTextProgressCtrl::OnPaint() {
    CPaintDC dc(this);
    CRect rect;
    GetClientRect(&rect);
    const int nWidth = rect.Width();
    const int nHeight = rect.Height();
    CRect interior = rect;
    interior.DeflateRect(1, 1);

    CDC memDC;
    memDC.CreateCompatibleDC(&dc);
    CBitmap bitmap;
    bitmap.CreateCompatibleBitmap(&dc, nWidth, nHeight);
    CBitmap* pOldBitmap = memDC.SelectObject(&bitmap);

    // The frame around the interior and the empty part of the bar stay the button face.
    memDC.FillSolidRect(0, 0, nWidth, nHeight, GetSysColor(COLOR_BTNFACE));
    CRgn region;
    region.CreateRectRgnIndirect(&interior);
    // The clip limits drawing into memDC, not reading from it: the copy below still takes the
    // frame.
    memDC.SelectClipRgn(&region);
    DrawBar(&memDC, interior);

    dc.BitBlt(0, 0, nWidth, nHeight, &memDC, 0, 0, SRCCOPY);

    // A bitmap cannot be deleted while it is selected into a device context.
    memDC.SelectObject(pOldBitmap);
    region.DeleteObject();
    bitmap.DeleteObject();
    memDC.DeleteDC();
}

void CTextProgressCtrl::DrawBar(CDC* pDC, const CRect& rcInterior) {
    // Read at each paint, so that a change of the desktop's colours shows at once.
    const COLORREF crText = GetSysColor(COLOR_WINDOWTEXT);
    const COLORREF crHighlightText = GetSysColor(COLOR_HIGHLIGHTTEXT);
    const COLORREF crBar = GetSysColor(COLOR_HIGHLIGHT);

    PBRANGE range{};
    SendMessage(PBM_GETRANGE, TRUE, reinterpret_cast<LPARAM>(&range));
    const int nPos = static_cast<int>(SendMessage(PBM_GETPOS, 0, 0));
    const int w = rcInterior.Width();
    const int h = rcInterior.Height();
    const int len = ProgressBarLength(nPos, range.iLow, range.iHigh, w);

    pDC->FillSolidRect(rcInterior.left, rcInterior.top, len, h, crBar);

    pDC->SelectObject(&m_font);
    const std::string text = GetWindowText();
    pDC->SetBkMode(TRANSPARENT);

    CRect rcText = rcInterior;
    pDC->SetTextColor(crText);
    pDC->DrawText(text, &rcText, DT_CENTER | DT_VCENTER | DT_SINGLELINE);

    // The same text again over the filled part only, in the highlight text colour.
    if (len > 0) {
        CRgn filled;
        filled.CreateRectRgn(rcInterior.left, rcInterior.top, rcInterior.left + len,
                             rcInterior.bottom);
        // Replaces the interior clip. Both passes use the same rectangle, so the letters coincide
        // and one can change colour partway through.
        pDC->SelectClipRgn(&filled);
        pDC->SetTextColor(crHighlightText);
        pDC->DrawText(text, &rcText, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        filled.DeleteObject();
    }
}
