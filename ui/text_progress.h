// CTextProgressCtrl: the download progress bar. It paints itself and writes its window text
// centred across the bar, in the window text colour over the empty part and in the highlight
// text colour over the filled part.
#pragma once

#include "platform/controls.h"
#include "platform/dc.h"

// Filled columns of an interior nWidth pixels wide: (pos - lower) * (width - 1) / (upper -
// lower), truncated toward zero, so a full bar leaves the rightmost column empty. The product
// is taken in 64 bits so that a wide bar cannot overflow; an empty range (upper == lower)
// draws no bar.
int ProgressBarLength(int nPos, int nLower, int nUpper, int nWidth);

class CTextProgressCtrl : public CProgressCtrl {
    TAVRIN_MESSAGE_MAP()

public:
    CTextProgressCtrl();
    ~CTextProgressCtrl() override;

    // Makes the text font from the description's height and face; every other property is
    // the plain default (normal weight, upright, default character set).
    void SetTextFont(const LOGFONT& logFont);

protected:
    void OnPaint();
    LRESULT OnEraseBkgnd(WPARAM wParam, LPARAM lParam);
    LRESULT OnSetText(WPARAM wParam, LPARAM lParam);
    void DrawBar(CDC* pDC, const CRect& rcInterior);

    CFont m_font;
};
