// CDialog: a dialog built from a template, run modally or shown modeless (tests do the latter
// and spin the event loop themselves).
#pragma once

#include <string>

#include "platform/dialog_template.h"
#include "platform/wnd.h"

class QDialog;
class CDialog;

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

protected:
    virtual void DoDataExchange(CDataExchange* pDX);
    virtual void PostNcDestroy() {}
    // Called after the controls exist and before OnInitDialog: a place for a menu bar.
    virtual void OnCreateFrame() {}

    CWnd* m_pParentWnd;

private:
    bool BuildWindow();
    void OnOKCommand() { OnOK(); }
    void OnCancelCommand() { OnCancel(); }

    const DlgTemplate* m_pTemplate;
    QDialog* m_pDialog = nullptr;
    QWidget* m_pClient = nullptr;
    int m_nBaseX = 0;
    int m_nBaseY = 0;
    int m_nModalResult = -1;
    bool m_bModal = false;
};
