#include "platform/stop_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QSocketNotifier>
#include <QWidget>

#include <cerrno>

#include "platform/dialog.h"

namespace {

// The pipe's write end for the handler; -1 while nobody listens.
volatile sig_atomic_t g_nWriteFd = -1;

void OnStopSignal(int nSignal) {
    const int saved = errno;
    const int fd = g_nWriteFd;
    if (fd >= 0) {
        // A full pipe already holds a request: dropping this byte loses nothing.
        const unsigned char byte = static_cast<unsigned char>(nSignal);
        [[maybe_unused]] const ssize_t n = write(fd, &byte, 1);
    }
    errno = saved;
}

constexpr int kSignals[] = {SIGTERM, SIGINT};

} // namespace

struct CStopSignals::Impl {
    int fds[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> pNotifier;
    struct sigaction previous[std::size(kSignals)] = {};
    bool bInstalled = false;
    Handler handler;

    void Drain() {
        unsigned char bytes[16];
        ssize_t n = 0;
        while ((n = read(fds[0], bytes, sizeof bytes)) > 0) {
            for (ssize_t i = 0; i < n; ++i) {
                if (handler) {
                    handler(bytes[i]);
                }
            }
        }
    }
};

CStopSignals::CStopSignals() : m_p(std::make_unique<Impl>()) {}

CStopSignals::~CStopSignals() {
    if (m_p->bInstalled) {
        for (std::size_t i = 0; i < std::size(kSignals); ++i) {
            sigaction(kSignals[i], &m_p->previous[i], nullptr);
        }
        g_nWriteFd = -1;
    }
    m_p->pNotifier.reset();
    for (int fd : m_p->fds) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

bool CStopSignals::Install(Handler handler) {
    if (m_p->bInstalled || pipe2(m_p->fds, O_NONBLOCK | O_CLOEXEC) != 0) {
        return false;
    }
    m_p->handler = std::move(handler);
    m_p->pNotifier = std::make_unique<QSocketNotifier>(m_p->fds[0], QSocketNotifier::Read);
    Impl* p = m_p.get();
    QObject::connect(p->pNotifier.get(), &QSocketNotifier::activated, [p] { p->Drain(); });
    g_nWriteFd = m_p->fds[1];
    struct sigaction action = {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    // Restarted system calls: the handler asks for nothing but the byte in the pipe.
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
        sigaction(kSignals[i], &action, &m_p->previous[i]);
    }
    m_p->bInstalled = true;
    return true;
}

void EndNestedModalRuns(const CDialog& mainDlg) {
    // An open menu runs a loop of its own; closing it ends that loop. Bounded: each pass closes
    // one popup, and a popup cannot reopen itself in between.
    for (int i = 0; i < 16 && QApplication::activePopupWidget() != nullptr; ++i) {
        QApplication::activePopupWidget()->close();
    }
    const QWidgetList widgets = QApplication::topLevelWidgets();
    for (QWidget* pWidget : widgets) {
        auto* pDialog = qobject_cast<QDialog*>(pWidget);
        if (pDialog == nullptr || pDialog == mainDlg.GetDialogWidget() || !pDialog->isVisible() ||
            !pDialog->isModal()) {
            continue;
        }
        // A dialog of ours ends as Cancel ends it; a message box as its close button would.
        if (auto* pOurs = dynamic_cast<CDialog*>(CWnd::FromWidget(pDialog))) {
            pOurs->EndDialog(IDCANCEL);
        } else {
            pDialog->reject();
        }
    }
}
