// CStatusBar: a strip of text panes at the bottom of a window.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/wnd.h"

inline constexpr UINT ID_SEPARATOR = 0;
inline constexpr UINT AFX_IDW_STATUS_BAR = 0xE801;
inline constexpr DWORD CBRS_BOTTOM = 0x8200;
// Pane styles.
inline constexpr UINT SBPS_NORMAL = 0x0000;
inline constexpr UINT SBPS_NOBORDERS = 0x0100;
inline constexpr UINT SBPS_POPOUT = 0x0200;
inline constexpr UINT SBPS_DISABLED = 0x04000000;
inline constexpr UINT SBPS_STRETCH = 0x08000000;

class CStatusBar : public CWnd {
    TAVRIN_MESSAGE_MAP()

public:
    CStatusBar();
    ~CStatusBar() override;

    BOOL Create(CWnd* pParentWnd, DWORD dwStyle, UINT nID);
    // Gives the bar one pane per indicator; an ID_SEPARATOR pane is a text pane addressed by
    // its index. Pane 0 of a new bar stretches and has no border, as is the default.
    BOOL SetIndicators(const UINT* lpIDArray, int nIDCount);
    void SetPaneInfo(int nIndex, UINT nID, UINT nStyle, int cxWidth);
    void GetPaneInfo(int nIndex, UINT& nID, UINT& nStyle, int& cxWidth) const;
    BOOL SetPaneText(int nIndex, const std::string& text, BOOL bUpdate = TRUE);
    std::string GetPaneText(int nIndex) const;
    void GetItemRect(int nIndex, CRect* pRect) const;
    int GetCount() const { return static_cast<int>(m_panes.size()); }
    // The bar's width that shows every pane's present text whole (the stretching pane as wide
    // as its text, the others at least their set width).
    int CalcWidthForTexts() const;

private:
    struct Pane {
        UINT nID = ID_SEPARATOR;
        UINT nStyle = SBPS_NORMAL;
        int cxText = 0;
        std::string text;
    };
    void OnPaint();
    void Layout(std::vector<CRect>* pRects) const;

    std::vector<Pane> m_panes;
    std::unique_ptr<class CStatusBarWidget> m_pOwned; // the bar's widget, made by Create
};
