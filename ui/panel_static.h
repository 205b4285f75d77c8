// CSpecialStatic: the name panel and the tally lamps. A static control that paints itself:
// a face in the background colour inside a raised outer and a sunken inner bevel, and the
// window text centred on one line in the text colour, in a font whose letters fill the face.
#pragma once

#include <memory>

#include "platform/controls.h"
#include "platform/dc.h"

class CSpecialStatic : public CStatic {
    TAVRIN_MESSAGE_MAP()

public:
    CSpecialStatic();
    ~CSpecialStatic() override;

    // Stores the colours; the caller invalidates the control to show them.
    void SetColors(COLORREF crText, COLORREF crBack);
    COLORREF GetTextColor() const { return m_crText; }
    COLORREF GetBackColor() const { return m_crBack; }

    // Ways of drawing beyond the fixed window; off by default, when the control paints exactly
    // as it always did. The caller invalidates the control after a change.
    //
    // Scaling: with a base height (the control's height at scale 1), the bevels widen with
    // the control's height, the font is made anew for each face height and text so that the
    // letters fill the face's height, and a text too wide for the face is made smaller until
    // it fits (never cut off). Drawn at the screen's own resolution. 0 turns it off.
    void SetScaling(int nBaseHeight);
    // How a lamp shows a tally that is no longer live: its face colour as it stands is kept,
    // drawn dark, or drawn at a third of its brightness under a diagonal hatch.
    enum class EStale { NONE, OFF, DIM };
    void SetStale(EStale eStale) { m_eStale = eStale; }
    EStale GetStale() const { return m_eStale; }

protected:
    void OnPaint();

    std::unique_ptr<CFont> m_pFont; // made at the first paint, kept for the control's life
    COLORREF m_crText = RGB(0, 255, 0);
    COLORREF m_crBack = RGB(0, 0, 0);

private:
    void CreatePanelFont(const CRect& rcInner);
    // The painting of the modes above.
    void PaintAdapted();
    // The font for the face and text: as tall as the face, or smaller until the text fits.
    void FitPanelFont(CDC* pDC, const CRect& rcInner, const std::string& text, int nSpare);

    int m_nBaseHeight = 0;
    EStale m_eStale = EStale::NONE;
    // What the fitted font was made for; a change of either makes it anew.
    int m_nFontFace = -1;
    std::string m_strFontText;
};
