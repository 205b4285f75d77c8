/*
 * Keeps the pointer to the application object and carries the process from start-up through the
 * event loop to its exit code. The constructor registers the object, so AfxGetApp answers before
 * Run is called. Posted tasks and the application icon rely on the QApplication that lives inside
 * Run.
 */
#include "platform/winapp.h"

#include <QApplication>
#include <QIcon>
#include <QTimer>

#include <string>

#include "platform/app_env.h"
#include "platform/msgbox.h"

namespace {
CWinApp* g_pApp = nullptr;
} // namespace

CWinApp::CWinApp() {
    g_pApp = this;
}

CWinApp::~CWinApp() {
    // Only the registered object clears the pointer; destroying an earlier one leaves a later one
    // in place.
    if (g_pApp == this) {
        g_pApp = nullptr;
    }
}

CWinApp* AfxGetApp() {
    return g_pApp;
}

BOOL CWinApp::InitInstance() {
    return TRUE;
}

int CWinApp::ExitInstance() {
    return 0;
}

int CWinApp::Run(int argc, char** argv) {
    // QApplication keeps a reference to this count and lowers it as it removes its own options, so
    // the variable must outlive app and the loop below sees only what remains.
    int qtArgc = argc;
    QApplication app(qtArgc, argv);
    QApplication::setApplicationName(QString::fromLocal8Bit(AfxGetAppName().c_str()));
    std::string commandLine;
    for (int i = 1; i < qtArgc; ++i) {
        if (i > 1) {
            commandLine += ' ';
        }
        commandLine += argv[i];
    }
    AfxSetCommandLine(commandLine);
    if (InitInstance()) {
        QApplication::exec();
    }
    return ExitInstance();
}

void CWinApp::SetAppIcon(HICON hIcon) {
    const QIcon* icon = AfxIconToQIcon(hIcon);
    QApplication::setWindowIcon(icon != nullptr ? *icon : QIcon());
}

void InitCommonControls() {}

BOOL AfxSocketInit() {
    return TRUE;
}

void AfxEnableControlContainer() {}

void AfxPostTask(std::function<void()> task) {
    // A zero timeout still waits for the event loop, so the task never runs inside this call.
    QTimer::singleShot(0, qApp, std::move(task));
}
