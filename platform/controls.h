// Standard controls made as child widgets: static text and the progress bar.
#pragma once

#include <memory>
#include <string>

#include "platform/dialog_template.h"
#include "platform/types.h"
#include "platform/wnd.h"

// Progress control style: one solid strip (the only look the control draws).
inline constexpr DWORD PBS_SMOOTH = 0x0001;

// Two 16-bit words in one message parameter: the low word first.
constexpr LPARAM MAKELPARAM(int nLow, int nHigh) {
    return static_cast<LPARAM>(static_cast<DWORD>((nLow & 0xFFFF) | ((nHigh & 0xFFFF) << 16)));
}

// What PBM_GETRANGE fills in when its lParam points to one.
struct PBRANGE {
    int iLow;
    int iHigh;
};

class CCreatedWidget;

class CStatic : public CWnd {
public:
    CStatic();
    ~CStatic() override;
    // Makes a static-text child of the parent at rect (pixels), numbered nID. The low two
    // style bits align the text: 0 left, 1 centred, 2 right.
    BOOL Create(const std::string& text, DWORD dwStyle, const CRect& rect, CWnd* pParentWnd,
                UINT nID = 0xFFFF);

private:
    std::unique_ptr<CCreatedWidget> m_pCreated;
};

// A progress bar: a range (0 to 100 when new), a position kept inside it, and a window text.
// Setting a different position repaints the control. Subclasses paint it their own way by
// handling WM_PAINT; the state stays reachable through the PBM_ messages.
class CProgressCtrl : public CWnd {
    TAVRIN_MESSAGE_MAP()

public:
    CProgressCtrl();
    ~CProgressCtrl() override;
    // Makes the bar as a child of the parent at rect (pixels), numbered nID.
    BOOL Create(DWORD dwStyle, const CRect& rect, CWnd* pParentWnd, UINT nID);

    // PBM_SETRANGE: both limits travel as 16-bit words, read back as 0 to 65535.
    void SetRange(short nLower, short nUpper);
    void GetRange(int& nLower, int& nUpper);
    // PBM_SETPOS: the position is kept inside the range; returns the previous position.
    int SetPos(int nPos);
    int GetPos();

protected:
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void OnPaint();

    int m_nLower = 0;
    int m_nUpper = 100;
    int m_nPos = 0;
    std::unique_ptr<CCreatedWidget> m_pCreated;
};
