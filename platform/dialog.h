// CDialog: a dialog built from a template, run modally or shown modeless (tests do the latter
// and spin the event loop themselves).
#pragma once

#include <memory>
#include <string>

#include "platform/dialog_template.h"
#include "platform/icon.h"
#include "platform/menu.h"
#include "platform/wnd.h"

class QDialog;
class QMenu;
class QMenuBar;
class QObject;
class CDialog;

// WM_SETICON's wParam.
inline constexpr WPARAM ICON_SMALL = 0;
inline constexpr WPARAM ICON_BIG = 1;

// Carries one data exchange between a dialog's controls and its members.
class CDataExchange {
public:
    CDataExchange(CDialog* pDlg, BOOL bSaveAndValidate)
        : m_pDlgWnd(pDlg), m_bSaveAndValidate(bSaveAndValidate) {}
    // Remembers the control the next validation speaks about.
    void PrepareCtrl(int nID) { m_idLastControl = nID; }
    void PrepareEditCtrl(int nID) {
        m_idLastControl = nID;
        m_bEditLastControl = TRUE;
    }
    // Reports the failure of the last prepared control: focus, selection, stop.
    void Fail();
    bool Failed() const { return m_bFailed; }

    CDialog* m_pDlgWnd;
    BOOL m_bSaveAndValidate;
    int m_idLastControl = 0;
    BOOL m_bEditLastControl = FALSE;

private:
    bool m_bFailed = false;
};

// Binds a control object to the dialog's child control nID (once).
void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl);

// How a top-level dialog opens: at a place (the top-left of its frame, in the desktop's
// coordinates) or centred on a monitor, at a size (the window inside its frame) or its own,
// and shown normally, minimized, or not at all while it still runs.
struct DialogOpening {
    bool bPosition = false;
    CPoint ptPosition;
    bool bSize = false;
    CSize szSize;
    int nMonitor = -1; // centred on this monitor (from 0); -1: the primary one
    bool bMinimized = false;
    bool bHidden = false;
    int cxAtLeast = 0; // without a size of its own: opens at least this wide (within the screen)
};

class CDialog : public CWnd {
    TAVRIN_MESSAGE_MAP()

public:
    explicit CDialog(const DlgTemplate* pTemplate, CWnd* pParent = nullptr);
    ~CDialog() override;

    // Runs the dialog modally; returns IDOK, IDCANCEL or the code given to EndDialog.
    int DoModal();
    // Shows the dialog modeless; returns false when it cannot be made.
    bool Create();
    void EndDialog(int nResult);
    // Destroys the window; PostNcDestroy runs afterwards.
    void DestroyWindow();
    // Runs DoDataExchange; returns FALSE when a field failed validation.
    BOOL UpdateData(BOOL bSaveAndValidate = TRUE);

    const DlgTemplate* GetTemplate() const { return m_pTemplate; }
    QDialog* GetDialogWidget() const { return m_pDialog; }
    bool IsModalRunning() const { return m_bModal; }
    int GetModalResult() const { return m_nModalResult; }
    // Where and how the dialog opens; set before it shows (once shown, it is where it is).
    void SetOpening(const DialogOpening& opening) { m_opening = opening; }
    const DialogOpening& GetOpening() const { return m_opening; }
    // Converts dialog units to pixels with the dialog's font.
    CRect MapDialogRect(const CRect& rect) const;
    int GetBaseUnitX() const { return m_nBaseX; }
    int GetBaseUnitY() const { return m_nBaseY; }

    void GetClientRect(CRect* pRect) const override;
    QWidget* GetClientWidget() const override { return m_pClient; }
    bool OnWidgetEvent(QEvent* pEvent) override;

    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();

    // The menu bar made from the template's menu (null without one). Choosing an item posts
    // WM_COMMAND with its number.
    CMenu* GetMenu() const { return m_pMenu.get(); }
    QMenuBar* GetMenuBarWidget() const { return m_pMenuBar; }
    // The window's system menu: Restore, Move, Minimize, Close and whatever was appended.
    // bRevert TRUE puts back the usual entries and returns null. Null without WS_SYSMENU.
    CMenu* GetSystemMenu(BOOL bRevert);
    // Opens the system menu as a popup at a point of the screen (Alt+Space or a right-click
    // on the window's background do it); its commands arrive as WM_SYSCOMMAND.
    void ShowSystemMenu(int xScreen, int yScreen);
    QMenu* GetSystemMenuPopup() const;
    // The caption icon (ICON_BIG) and the task-switcher icon (ICON_SMALL); WM_SETICON too.
    HICON SetIcon(HICON hIcon, BOOL bBigIcon);
    HICON GetIcon(BOOL bBigIcon) const { return bBigIcon ? m_hIconBig : m_hIconSmall; }

protected:
    virtual void DoDataExchange(CDataExchange* pDX);
    virtual void PostNcDestroy() {}
    // Called after the controls exist and before OnInitDialog: a place for a menu bar. The
    // default makes the template's menu bar.
    virtual void OnCreateFrame();
    // System commands, WM_CLOSE, WM_SETICON, WM_GETFONT and the minimised icon's background.
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    CWnd* m_pParentWnd;
    // The icon a dialog class loads for its caption; set it with SetIcon in OnInitDialog.
    HICON m_hIcon = nullptr;

private:
    bool BuildWindow();
    void ResetSystemMenu();
    void CentreOnScreen();
    void OnOKCommand() { OnOK(); }
    void OnCancelCommand() { OnCancel(); }

    const DlgTemplate* m_pTemplate;
    QDialog* m_pDialog = nullptr;
    QWidget* m_pClient = nullptr;
    QObject* m_pSizeWatcher = nullptr; // sends WM_SIZE when the client area changes size
    QMenuBar* m_pMenuBar = nullptr;
    std::unique_ptr<CMenu> m_pMenu;
    std::unique_ptr<CMenu> m_pSysMenu;
    HICON m_hIconBig = nullptr;
    HICON m_hIconSmall = nullptr;
    int m_nBaseX = 0;
    int m_nBaseY = 0;
    int m_nModalResult = -1;
    bool m_bModal = false;
    DialogOpening m_opening;
};
