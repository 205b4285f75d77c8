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

protected:
    void OnPaint();

    std::unique_ptr<CFont> m_pFont; // made at the first paint, kept for the control's life
    COLORREF m_crText = RGB(0, 255, 0);
    COLORREF m_crBack = RGB(0, 0, 0);

private:
    void CreatePanelFont(const CRect& rcInner);
};
