/*
 * Routes message boxes to an installed presenter function or, when there is none, to a modal Qt
 * box. Logging mode is simply another presenter that answers without blocking, plus a flag callers
 * can query. Both built-in ways reduce the outcome to IDYES, IDNO or IDOK.
 */
#include "platform/msgbox.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>

#include "platform/event_log.h"

namespace {

// A static inside a function is built on first use, so a call during another file's static
// initialization still finds a constructed object.
MessageBoxPresenter& Presenter() {
    static MessageBoxPresenter presenter;
    return presenter;
}

bool g_bBoxesLogged = false;

// One line of the log for a box: its lines joined, so that a reader of the log sees it whole.
int LogBox(const std::string& text, const std::string&, UINT nType) {
    std::string line = text;
    for (char& c : line) {
        // The line breaks become spaces: "Disk full\nRetry?" is logged as "Disk full Retry?".
        c = c == '\n' ? ' ' : c;
    }
    LogEvent("message not shown (no screen): %s", line.c_str());
    return (nType & MB_TYPEMASK) == MB_YESNO ? IDNO : IDOK;
}

int ShowModalBox(const std::string& text, const std::string& caption, UINT nType) {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // The type packs the icon and the button set into separate bit fields, so each is masked out
    // before it is compared.
    switch (nType & MB_ICONMASK) {
    case MB_ICONHAND:
        icon = QMessageBox::Critical;
        break;
    case MB_ICONQUESTION:
        icon = QMessageBox::Question;
        break;
    case MB_ICONEXCLAMATION:
        icon = QMessageBox::Warning;
        break;
    case MB_ICONINFORMATION:
        icon = QMessageBox::Information;
        break;
    default:
        break;
    }
    // Boxes name files, whose names are in the locale's code set.
    QMessageBox box(icon, QString::fromLocal8Bit(caption.c_str()),
                    QString::fromLocal8Bit(text.c_str()), QMessageBox::Ok,
                    QApplication::activeWindow());
    const bool yesNo = (nType & MB_TYPEMASK) == MB_YESNO;
    if (yesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        // A question that ends something answers No to a stray Enter.
        box.setDefaultButton(QMessageBox::No);
    }
    const int button = box.exec();
    if (yesNo) {
        // Anything but Yes counts as No, including closing the box with Escape.
        return button == QMessageBox::Yes ? IDYES : IDNO;
    }
    return IDOK;
}

} // namespace

MessageBoxPresenter SetMessageBoxPresenter(MessageBoxPresenter presenter) {
    // A moved-from function has an unspecified state, so the assignment that follows is needed
    // even when the new presenter is empty.
    MessageBoxPresenter previous = std::move(Presenter());
    Presenter() = std::move(presenter);
    return previous;
}

void LogMessageBoxes() {
    // Nothing resets this flag: it stays true even if another presenter is installed later.
    g_bBoxesLogged = true;
    SetMessageBoxPresenter(LogBox);
}

bool MessageBoxesLogged() {
    return g_bBoxesLogged;
}

int PresentMessageBox(const std::string& text, const std::string& caption, UINT nType) {
    if (Presenter()) {
        return Presenter()(text, caption, nType);
    }
    return ShowModalBox(text, caption, nType);
}

int AfxMessageBox(const std::string& text, UINT nType) {
    return PresentMessageBox(text, AfxGetAppName(), nType);
}

std::string AfxGetAppName() {
    const QString path = QCoreApplication::applicationFilePath();
    // Cuts at the last dot only: an executable named "tool.v2.bin" gives "tool.v2".
    return QFileInfo(path).completeBaseName().toLocal8Bit().toStdString();
}
