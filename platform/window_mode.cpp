/*
 * Changes a dialog's frame, place and pointer through the QDialog behind it. What must be
 * remembered between calls is stored on that widget, the framed geometry as a dynamic property and
 * the pointer hider as a named child, so it goes when the dialog goes. Changing a window flag
 * makes Qt hide the window, so the functions that do this note its visibility first and show it
 * again afterwards. A dialog that has no widget yet is left alone.
 */
#include "platform/window_mode.h"

#include <QApplication>
#include <QBoxLayout>
#include <QDialog>
#include <QLayout>
#include <QMenuBar>
#include <QScreen>
#include <QSpacerItem>
#include <QTimer>

#include "platform/dialog.h"

namespace {

const char* const kCursorHiderName = "tavrinCursorHider";
const char* const kNormalGeometry = "tavrinNormalGeometry";

// An index out of range falls back to the primary screen. The result can still be null when there
// is no screen at all, so callers check it.
QScreen* ScreenAt(int nIndex) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (nIndex >= 0 && nIndex < screens.size()) {
        return screens[nIndex];
    }
    return QGuiApplication::primaryScreen();
}

// Watches the mouse over one window: every move or click shows the pointer and starts the
// idle time again; when it runs out the pointer is hidden over the window.
class CCursorHider : public QObject {
public:
    // The window is the parent and so owns the hider. The countdown starts at once, so the pointer
    // also disappears if the mouse is never touched.
    CCursorHider(QWidget* pWindow, int nIdleMs) : QObject(pWindow), m_pWindow(pWindow) {
        setObjectName(kCursorHiderName);
        m_timer.setSingleShot(true);
        m_timer.setInterval(nIdleMs);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            m_pWindow->setCursor(Qt::BlankCursor);
            m_bHidden = true;
        });
        // Mouse events go to the child under the pointer rather than to the window, so the filter
        // sits on the application, where it also sees moves over widgets without mouse tracking.
        qApp->installEventFilter(this);
        m_timer.start();
    }
    ~CCursorHider() override {
        qApp->removeEventFilter(this);
        if (m_bHidden) {
            m_pWindow->unsetCursor();
        }
    }
    bool Hidden() const { return m_bHidden; }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        switch (e->type()) {
        case QEvent::MouseMove:
        case QEvent::MouseButtonPress:
        case QEvent::Enter:
        case QEvent::Wheel:
            // The application filter sees events of other windows and of objects that are not
            // widgets; the type check has to come before the cast.
            if (watched->isWidgetType() && static_cast<QWidget*>(watched)->window() == m_pWindow) {
                if (m_bHidden) {
                    m_pWindow->unsetCursor();
                    m_bHidden = false;
                }
                // Starting a running timer begins the full interval again: with 3000 ms, a move
                // after 2900 ms puts hiding off until 5900 ms.
                m_timer.start();
            }
            break;
        default:
            break;
        }
        // The events are only observed; returning true would keep them from their widgets.
        return false;
    }

private:
    QWidget* m_pWindow;
    QTimer m_timer;
    bool m_bHidden = false;
};

// Only direct children are searched, so the hider of another dialog nested under this window is
// not taken for its own.
CCursorHider* FindHider(const QWidget* pWindow) {
    return dynamic_cast<CCursorHider*>(
        pWindow->findChild<QObject*>(kCursorHiderName, Qt::FindDirectChildrenOnly));
}

} // namespace

int GetMonitorCount() {
    return static_cast<int>(QGuiApplication::screens().size());
}

int GetPrimaryMonitor() {
    const QList<QScreen*> screens = QGuiApplication::screens();
    const auto index = screens.indexOf(QGuiApplication::primaryScreen());
    // indexOf gives -1 when there is no primary screen; callers then get 0.
    return index < 0 ? 0 : static_cast<int>(index);
}

BOOL GetMonitorRect(int nIndex, CRect* pRect) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (pRect == nullptr || nIndex < 0 || nIndex >= screens.size()) {
        return FALSE;
    }
    // QRect::right() is left + width - 1, so the edges are computed from the width and height to
    // fit CRect's exclusive right and bottom.
    const QRect r = screens[nIndex]->geometry();
    *pRect = CRect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
    return TRUE;
}

void SetDialogResizable(CDialog& dlg, int cxMin, int cyMin) {
    QDialog* dialog = dlg.GetDialogWidget();
    QWidget* client = dlg.GetClientWidget();
    if (dialog == nullptr || client == nullptr) {
        return;
    }
    // The client area asks for the size it has now (a spacer gives it that wish) and may be
    // made anything from the minimum up.
    const QSize size = client->size();
    if (client->layout() == nullptr) {
        auto* wish = new QVBoxLayout(client);
        wish->setContentsMargins(0, 0, 0, 0);
        // The Ignored policies let the spacer shrink to nothing, so the lower limit comes from the
        // minimum size set below.
        wish->addItem(new QSpacerItem(size.width(), size.height(), QSizePolicy::Ignored,
                                      QSizePolicy::Ignored));
    }
    client->setMinimumSize(cxMin, cyMin);
    client->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    client->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    if (dialog->layout() != nullptr) {
        // A layout that fixes the dialog to its size hint would keep the user from resizing it;
        // the default constraint lifts that.
        dialog->layout()->setSizeConstraint(QLayout::SetDefaultConstraint);
    }
    const bool visible = dialog->isVisible();
    dialog->setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    if (visible) {
        dialog->show();
    }
}

void SetDialogFullScreen(CDialog& dlg, BOOL bFullScreen, int nIndex) {
    QDialog* dialog = dlg.GetDialogWidget();
    if (dialog == nullptr) {
        return;
    }
    const bool visible = dialog->isVisible();
    if (bFullScreen) {
        // The geometry is saved only when leaving the framed state. Moving a full-screen dialog to
        // another monitor would otherwise overwrite it with the full-screen rectangle.
        if (visible && !dialog->isFullScreen()) {
            dialog->setProperty(kNormalGeometry, dialog->geometry());
        }
        QScreen* screen = ScreenAt(nIndex);
        if (screen != nullptr) {
            // The window manager makes a window full screen on the monitor it lies on.
            dialog->setScreen(screen);
            dialog->setGeometry(screen->geometry());
        }
        if (visible) {
            dialog->showFullScreen();
        } else {
            // A hidden dialog only has the state recorded, so that it opens full screen later
            // without being shown now.
            dialog->setWindowState(dialog->windowState() | Qt::WindowFullScreen);
        }
        return;
    }
    // A dialog that is already framed stays where the user put it instead of jumping back to an
    // older saved geometry.
    if (!dialog->isFullScreen() && !(dialog->windowState() & Qt::WindowFullScreen)) {
        return;
    }
    dialog->setWindowState(dialog->windowState() & ~Qt::WindowFullScreen);
    const QRect normal = dialog->property(kNormalGeometry).toRect();
    if (normal.isValid()) {
        dialog->setGeometry(normal);
    } else {
        // Opened full screen: the window it had never been shown; centre its natural size on
        // the monitor it was on.
        QScreen* screen = dialog->screen() != nullptr ? dialog->screen() : ScreenAt(nIndex);
        const QSize size = dialog->sizeHint();
        const QRect area = screen != nullptr ? screen->availableGeometry() : QRect();
        dialog->resize(size);
        // The available area leaves out panels and may not start at 0, hence the offset: an
        // 800-wide dialog in a 1920-wide area at x = 0 lands at 560.
        dialog->move(area.x() + (area.width() - size.width()) / 2,
                     area.y() + (area.height() - size.height()) / 2);
    }
    if (visible) {
        dialog->showNormal();
    }
}

BOOL IsDialogFullScreen(const CDialog& dlg) {
    const QDialog* dialog = dlg.GetDialogWidget();
    // This reads the state and not the visibility, so a hidden dialog prepared for full screen
    // also gives TRUE.
    return dialog != nullptr && (dialog->windowState() & Qt::WindowFullScreen) ? TRUE : FALSE;
}

void SetDialogTopMost(CDialog& dlg, BOOL bTopMost) {
    QDialog* dialog = dlg.GetDialogWidget();
    if (dialog == nullptr) {
        return;
    }
    const bool visible = dialog->isVisible();
    dialog->setWindowFlag(Qt::WindowStaysOnTopHint, bTopMost != FALSE);
    if (visible) {
        dialog->show();
    }
}

void ShowDialogMenuBar(CDialog& dlg, BOOL bShow) {
    if (QMenuBar* bar = dlg.GetMenuBarWidget()) {
        bar->setVisible(bShow != FALSE);
    }
}

void HideCursorWhenIdle(CDialog& dlg, int nIdleMs) {
    QDialog* dialog = dlg.GetDialogWidget();
    if (dialog == nullptr) {
        return;
    }
    // Removing the old hider first keeps at most one per dialog, and its destructor brings a
    // hidden pointer back. A time of 0 or less ends here.
    delete FindHider(dialog);
    if (nIdleMs > 0) {
        new CCursorHider(dialog, nIdleMs);
    }
}

BOOL IsCursorHidden(const CDialog& dlg) {
    const QDialog* dialog = dlg.GetDialogWidget();
    if (dialog == nullptr) {
        return FALSE;
    }
    const CCursorHider* hider = FindHider(dialog);
    return hider != nullptr && hider->Hidden() ? TRUE : FALSE;
}
