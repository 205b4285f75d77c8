// CWinApp: the application object. Run starts the toolkit, takes the command line, calls
// InitInstance and, when that returns FALSE (start-up ran the main window itself, or
// failed), ExitInstance; its result is the process's exit code.
#pragma once

#include <functional>

#include "platform/icon.h"
#include "platform/wnd.h"

class CWinApp {
public:
    CWinApp();
    virtual ~CWinApp();
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    virtual BOOL InitInstance();
    virtual int ExitInstance();

    // The whole run, for main(): makes the application for argc/argv (toolkit options such as
    // -platform are taken out), sets the command line to the remaining arguments after the
    // program's name joined by single spaces, then InitInstance and ExitInstance. With
    // InitInstance returning TRUE the event loop runs until the last window closes.
    int Run(int argc, char** argv);

    // The icon every window of the application shows unless it sets its own.
    void SetAppIcon(HICON hIcon);

    CWnd* m_pMainWnd = nullptr;
};

// The application object, or null when none exists.
CWinApp* AfxGetApp();

// Start-up services. On this platform they have nothing to prepare: the controls need no
// registration and the socket layer no start-up, so AfxSocketInit always succeeds.
void InitCommonControls();
BOOL AfxSocketInit();
void AfxEnableControlContainer();

// Runs task on the UI thread once the event loop (or a modal run) next gets to it.
void AfxPostTask(std::function<void()> task);
