/*
 * Builds a dialog's Qt window from a DlgTemplate, runs it modally or modelessly, and turns Qt
 * events into window messages. Create and DoModal both go through BuildWindow, which makes the
 * widgets, attaches this object to the QDialog and calls OnInitDialog before anything is shown.
 * Button clicks, Enter, Escape and the close button become WM_COMMAND or WM_SYSCOMMAND, and OnOK
 * and OnCancel finish through EndDialog. m_nModalResult ties these together: -1 means the dialog
 * has not ended. DestroyWindow cuts the links between this object and the widgets first, because
 * Qt deletes the widgets only later.
 */
#include "platform/dialog.h"

#include <algorithm>

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDialog>
#include <QEventLoop>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGroupBox>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <vector>

#include "platform/codepage.h"
#include "platform/dc.h"

// The table is stored without a count, so EndOfMessageMap() has to stay the last entry.
const AFX_MSGMAP_ENTRY CDialog::messageEntries[] = {
    OnCommand<&CDialog::OnOKCommand>(IDOK),
    OnCommand<&CDialog::OnCancelCommand>(IDCANCEL),
    EndOfMessageMap(),
};
const AFX_MSGMAP CDialog::messageMap = {&CWnd::messageMap, CDialog::messageEntries};

namespace {

// "MS Shell Dlg" stands for the desktop's default sans font.
QFont DialogFont(const DlgTemplate& t) {
    QFont font = QApplication::font();
    // Only the size is changed on the copy of the application font; a template size of 0 or less
    // gives 8 points.
    font.setPointSize(t.fontPoints > 0 ? t.fontPoints : 8);
    return font;
}

// ShowSystemMenu gives this object name to its popup, and GetSystemMenuPopup finds the popup again
// by it.
const char* const kSystemMenuName = "tavrinSystemMenu";

// Makes the widget for one template item as a child of parent, which owns it. The caller places
// it. A button keeps pDlg as a plain pointer and reports its clicks there.
QWidget* MakeItem(const DlgTemplate& t, const DlgItemTemplate& item, QWidget* parent, CWnd* pDlg) {
    const QString text = DecodeAnsi(item.text != nullptr ? item.text : "");
    QWidget* w = nullptr;
    switch (item.kind) {
    case DlgItemKind::DefPushButton:
    case DlgItemKind::PushButton: {
        auto* button = new QPushButton(text, parent);
        // Qt makes buttons inside a QDialog auto-default, so the focused one would take over the
        // default look. Switched off, only the template's DefPushButton has it.
        button->setAutoDefault(false);
        button->setDefault(item.kind == DlgItemKind::DefPushButton);
        const int id = item.nID;
        QObject::connect(button, &QPushButton::clicked, button,
                         [pDlg, id] { pDlg->SendMessage(WM_COMMAND, static_cast<WPARAM>(id), 0); });
        w = button;
        break;
    }
    case DlgItemKind::Edit:
        w = new QLineEdit(text, parent);
        break;
    case DlgItemKind::Label:
    case DlgItemKind::LabelNoPrefix:
    case DlgItemKind::Static: {
        auto* label = new QLabel(parent);
        // Set before the text: QLabel's automatic format would show text that looks like HTML as
        // rich text.
        label->setTextFormat(Qt::PlainText);
        label->setText(text);
        w = label;
        break;
    }
    case DlgItemKind::GroupBox:
        // A frame only: it lies beneath the controls it surrounds and takes no clicks.
        w = new QGroupBox(text, parent);
        w->setAttribute(Qt::WA_TransparentForMouseEvents);
        w->lower();
        break;
    case DlgItemKind::CheckBox:
        w = new QCheckBox(text, parent);
        break;
    case DlgItemKind::Icon: {
        auto* label = new QLabel(parent);
        const QIcon* icon = AfxIconToQIcon(AfxLoadIcon(t.pIcon));
        const int cx = GetSystemMetrics(SM_CXICON);
        const int cy = GetSystemMetrics(SM_CYICON);
        // Without an icon from the template, the control shows the application's window icon.
        label->setPixmap(icon != nullptr ? icon->pixmap(cx, cy)
                                         : QApplication::windowIcon().pixmap(cx, cy));
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        w = label;
        break;
    }
    }
    // A negative ID marks an item that nothing needs to look up, so it gets no control ID.
    if (item.nID >= 0) {
        CWnd::SetControlId(w, item.nID);
    }
    // BuildWindow reads the focus policy back to decide which items join the tab order and which
    // one may get the first focus.
    if (item.kind == DlgItemKind::Label || item.kind == DlgItemKind::LabelNoPrefix ||
        item.kind == DlgItemKind::Static || item.kind == DlgItemKind::Icon ||
        item.kind == DlgItemKind::GroupBox) {
        w->setFocusPolicy(Qt::NoFocus);
    } else {
        w->setFocusPolicy(Qt::StrongFocus);
    }
    return w;
}

// Tells the dialog of every new size of its client area (WM_SIZE), after the layout has
// placed it, so that a resizable window can lay out its controls.
class CClientSizeWatcher : public QObject {
public:
    CClientSizeWatcher(CDialog* pDlg, QWidget* pClient) : QObject(pClient), m_pDlg(pDlg) {}
    // DestroyWindow sets this to null. The widgets live on until Qt deletes them, and a resize in
    // between must not reach the dialog object.
    CDialog* m_pDlg;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() == QEvent::Resize && m_pDlg != nullptr &&
            watched == m_pDlg->GetClientWidget()) {
            const QSize size = static_cast<QResizeEvent*>(e)->size();
            QWidget* window = m_pDlg->GetDialogWidget();
            const WPARAM kind =
                window != nullptr && window->isMaximized() ? SIZE_MAXIMIZED : SIZE_RESTORED;
            // lParam: the client width in the low word, the height in the high word.
            const auto lParam = static_cast<LPARAM>(
                static_cast<DWORD>((size.width() & 0xFFFF) | ((size.height() & 0xFFFF) << 16)));
            // A client area of 300 x 200 pixels gives 0x00C8012C: 200 is 0xC8 in the high word,
            // 300 is 0x12C in the low word.
            m_pDlg->SendMessage(WM_SIZE, kind, lParam);
        }
        // False lets the event go on to the client widget; the filter only listens.
        return false;
    }
};

} // namespace

void CDataExchange::Fail() {
    m_bFailed = true;
    // The focus goes to the control exchanged last, so a DDV_ check has to follow the DDX_ call of
    // its own field directly. Otherwise the warning would lead the user to another field.
    if (CWnd* item = m_pDlgWnd->GetDlgItem(m_idLastControl)) {
        item->SetFocus();
        if (auto* edit = qobject_cast<QLineEdit*>(item->GetWidget())) {
            edit->selectAll();
        }
    }
}

// DoDataExchange runs at every UpdateData, in both directions, so the control is bound only while
// it has no window yet.
void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl) {
    if (!rControl.IsWindow()) {
        rControl.SubclassDlgItem(nIDC, pDX->m_pDlgWnd);
    }
}

// Keeps the pointers and builds nothing. The template must outlive the dialog's use, since the
// menu functions read it long after BuildWindow.
CDialog::CDialog(const DlgTemplate* pTemplate, CWnd* pParent)
    : m_pParentWnd(pParent), m_pTemplate(pTemplate) {}

CDialog::~CDialog() {
    // Derived parts are already gone here, so virtual calls made from DestroyWindow no longer
    // reach a derived class's overrides.
    if (m_pDialog != nullptr) {
        DestroyWindow();
    }
}

// Turns dialog units into pixels: a quarter of the base width across, an eighth of the base height
// down. Each edge is cut to whole pixels by itself, so equal widths may differ by one: with
// m_nBaseX 7, a width of 50 spans 0 to 87 at x = 0, but 17 to 105, which is 88, at x = 10. The
// base units are set in BuildWindow, so this needs a built window.
CRect CDialog::MapDialogRect(const CRect& r) const {
    return CRect{r.left * m_nBaseX / 4, r.top * m_nBaseY / 8, r.right * m_nBaseX / 4,
                 r.bottom * m_nBaseY / 8};
}

// Returns false only without a template. True does not promise a window: OnInitDialog may have
// ended or destroyed the dialog, so callers test m_pDialog and m_nModalResult afterwards.
bool CDialog::BuildWindow() {
    if (m_pTemplate == nullptr) {
        return false;
    }
    const DlgTemplate& t = *m_pTemplate;
    QWidget* parentWidget = m_pParentWnd != nullptr ? m_pParentWnd->GetWidget() : nullptr;
    // The owner is the parent's top-level window. With no owner, CentreOnScreen places the dialog
    // itself.
    m_pDialog = new QDialog(parentWidget != nullptr ? parentWidget->window() : nullptr);
    // CustomizeWindowHint drops Qt's default title bar buttons, leaving just those the template
    // style adds below.
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (t.style & WS_SYSMENU) {
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    }
    if ((t.style & WS_MINIMIZEBOX) && (t.style & WS_POPUP) && !(t.style & WS_CHILD)) {
        flags |= Qt::WindowMinimizeButtonHint;
    }
    m_pDialog->setWindowFlags(flags);
    // Must come before the measuring below, which takes the base units from this font; the items
    // inherit it too.
    m_pDialog->setFont(DialogFont(t));
    m_pDialog->setWindowTitle(DecodeAnsi(t.caption != nullptr ? t.caption : ""));

    // Dialog base units from the dialog font: the average width of the 52 letters and the
    // font's height.
    const QFontMetrics fm(m_pDialog->font());
    const int letters = fm.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // Divides by 52 in two steps in order to round: 390 pixels give 390 / 26 = 15 and (15 + 1) / 2
    // = 8, where 390 / 52 would cut 7.5 down to 7.
    m_nBaseX = (letters / 26 + 1) / 2;
    m_nBaseY = fm.height();

    auto* layout = new QVBoxLayout(m_pDialog);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_pClient = new QWidget(m_pDialog);
    const CRect size = MapDialogRect(CRect{0, 0, t.cx, t.cy});
    m_pClient->setFixedSize(size.Width(), size.Height());
    auto* watcher = new CClientSizeWatcher(this, m_pClient);
    m_pClient->installEventFilter(watcher);
    // Remembered so that DestroyWindow can cut the watcher's pointer back to this dialog.
    m_pSizeWatcher = watcher;
    layout->addWidget(m_pClient);
    // The window keeps the size its layout asks for, so it grows by the menu bar that
    // OnCreateFrame may add while the client area stays as it is.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    std::vector<QWidget*> focusable;
    for (int i = 0; i < t.nItems; ++i) {
        const DlgItemTemplate& item = t.items[i];
        QWidget* w = MakeItem(t, item, m_pClient, this);
        // An icon control takes the icon's size, whatever its template says.
        if (item.kind == DlgItemKind::Icon) {
            const CRect r = MapDialogRect(CRect{item.x, item.y, item.x, item.y});
            w->setGeometry(r.left, r.top, GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON));
            continue;
        }
        const CRect r = MapDialogRect(CRect{item.x, item.y, item.x + item.cx, item.y + item.cy});
        w->setGeometry(r.left, r.top, r.Width(), r.Height());
        if (w->focusPolicy() != Qt::NoFocus) {
            focusable.push_back(w);
        }
    }
    // Links neighbours in template order, which makes the template's order the tab order. With
    // fewer than two items there is no pair to link.
    for (std::size_t i = 1; i < focusable.size(); ++i) {
        QWidget::setTabOrder(focusable[i - 1], focusable[i]);
    }
    Attach(m_pDialog);
    SetWindowText(t.caption != nullptr ? t.caption : "");
    if (t.style & WS_SYSMENU) {
        ResetSystemMenu();
        auto* shortcut = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Space), m_pDialog);
        shortcut->setContext(Qt::WindowShortcut);
        QObject::connect(shortcut, &QShortcut::activated, m_pDialog, [this] {
            // The shortcut lives until Qt deletes the dialog, while DestroyWindow clears m_pClient
            // at once.
            if (m_pClient != nullptr) {
                const QPoint p = m_pClient->mapToGlobal(QPoint(0, 0));
                ShowSystemMenu(p.x(), p.y());
            }
        });
    }
    OnCreateFrame();
    // Reset before OnInitDialog, not after: an EndDialog call made in there leaves its result, and
    // DoModal then returns it without running the dialog.
    m_nModalResult = -1;
    // By the usual convention FALSE means that OnInitDialog has set the focus itself, so the first
    // item is not given it. The window still counts as built.
    if (!OnInitDialog()) {
        return true;
    }
    if (!focusable.empty()) {
        focusable.front()->setFocus(Qt::OtherFocusReason);
    }
    return true;
}

void CDialog::OnCreateFrame() {
    if (m_pTemplate->pMenu == nullptr) {
        return;
    }
    m_pMenu = std::make_unique<CMenu>();
    m_pMenu->LoadMenu(m_pTemplate->pMenu);
    m_pMenuBar = new QMenuBar(m_pDialog);
    // The menu bar sits above the client area, which keeps its template size.
    m_pDialog->layout()->setMenuBar(m_pMenuBar);
    // Posted, so a command that destroys the dialog does not run inside the menu bar's own signal.
    m_pMenu->FillMenuBar(m_pMenuBar, [this](UINT nID) { PostMessage(WM_COMMAND, nID, 0); });
}

// Replaces the whole menu, so entries added by a caller are lost and a pointer obtained earlier
// from GetSystemMenu is no longer valid.
void CDialog::ResetSystemMenu() {
    m_pSysMenu = std::make_unique<CMenu>();
    const bool minimizable = (m_pTemplate->style & WS_MINIMIZEBOX) != 0;
    m_pSysMenu->AppendMenu(MF_STRING, SC_RESTORE, "&Restore");
    m_pSysMenu->AppendMenu(MF_STRING, SC_MOVE, "&Move");
    m_pSysMenu->AppendMenu(minimizable ? MF_STRING : MF_GRAYED, SC_MINIMIZE, "Mi&nimize");
    m_pSysMenu->AppendMenu(MF_SEPARATOR);
    m_pSysMenu->AppendMenu(MF_STRING, SC_CLOSE, "&Close\tAlt+F4");
}

// Returns the menu for the caller to change; it stays owned by the dialog, and changes show at the
// next ShowSystemMenu. With bRevert the standard menu is restored and null is returned, which does
// not mean failure.
CMenu* CDialog::GetSystemMenu(BOOL bRevert) {
    if (m_pTemplate == nullptr || (m_pTemplate->style & WS_SYSMENU) == 0) {
        return nullptr;
    }
    if (bRevert || m_pSysMenu == nullptr) {
        ResetSystemMenu();
        if (bRevert) {
            return nullptr;
        }
    }
    return m_pSysMenu.get();
}

void CDialog::ShowSystemMenu(int xScreen, int yScreen) {
    if (m_pDialog == nullptr || m_pSysMenu == nullptr) {
        return;
    }
    if (QMenu* open = GetSystemMenuPopup()) {
        open->close();
    }
    auto* popup = new QMenu(m_pDialog);
    popup->setObjectName(kSystemMenuName);
    popup->setAttribute(Qt::WA_DeleteOnClose);
    // Posted, so that the command runs once the popup has closed.
    m_pSysMenu->FillMenu(popup, [this](UINT nID) { PostMessage(WM_SYSCOMMAND, nID, 0); });
    const bool iconic = IsIconic() != FALSE;
    for (QAction* action : popup->actions()) {
        // An action without data, such as a separator, reads as 0 and matches none of the commands
        // below.
        const UINT id = action->data().toUInt();
        if (id == SC_RESTORE) {
            action->setEnabled(iconic);
        } else if (id == SC_MOVE || id == SC_MINIMIZE) {
            // Combined with the present state, so that a Minimize entry greyed by ResetSystemMenu
            // is not enabled again here.
            action->setEnabled(action->isEnabled() && !iconic);
        }
    }
    popup->popup(QPoint(xScreen, yScreen));
}

QMenu* CDialog::GetSystemMenuPopup() const {
    if (m_pDialog == nullptr) {
        return nullptr;
    }
    const auto menus = m_pDialog->findChildren<QMenu*>(kSystemMenuName, Qt::FindDirectChildrenOnly);
    for (QMenu* menu : menus) {
        // A closed popup stays a child of the dialog until Qt has deleted it, so finding the name
        // is not enough.
        if (menu->isVisible()) {
            return menu;
        }
    }
    return nullptr;
}

HICON CDialog::SetIcon(HICON hIcon, BOOL bBigIcon) {
    HICON previous = bBigIcon ? m_hIconBig : m_hIconSmall;
    (bBigIcon ? m_hIconBig : m_hIconSmall) = hIcon;
    if (m_pDialog != nullptr) {
        // Qt keeps one icon per window with every size in it: the big one wins.
        const QIcon* icon = AfxIconToQIcon(m_hIconBig != nullptr ? m_hIconBig : m_hIconSmall);
        m_pDialog->setWindowIcon(icon != nullptr ? *icon : QIcon());
    }
    return previous;
}

LRESULT CDialog::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_SYSCOMMAND:
        // The low four bits are left out of the comparison: 0xF012 is treated as 0xF010.
        switch (wParam & 0xFFF0) {
        case SC_CLOSE:
            // Closing passes through SC_CLOSE, WM_CLOSE and IDCANCEL as separate messages, so a
            // dialog can step in at each stage.
            return SendMessage(WM_CLOSE, 0, 0);
        case SC_MINIMIZE:
            if (m_pDialog != nullptr) {
                m_pDialog->showMinimized();
            }
            return 0;
        case SC_RESTORE:
            if (m_pDialog != nullptr) {
                m_pDialog->showNormal();
            }
            return 0;
        case SC_MOVE:
            // There is no native window handle until Qt has created the window. The move itself is
            // carried out by the window system.
            if (m_pDialog != nullptr && m_pDialog->windowHandle() != nullptr) {
                m_pDialog->windowHandle()->startSystemMove();
            }
            return 0;
        default:
            return 0;
        }
    case WM_CLOSE:
        // A dialog closes as if Cancel was chosen.
        return SendMessage(WM_COMMAND, IDCANCEL, 0);
    case WM_SETICON:
        return reinterpret_cast<LRESULT>(
            SetIcon(reinterpret_cast<HICON>(lParam), wParam == ICON_BIG ? TRUE : FALSE));
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(GetWindowFont(this));
    case WM_ICONERASEBKGND:
        // wParam has to carry a CDC pointer. With null nothing is filled, yet the message still
        // counts as handled.
        if (auto* pDC = reinterpret_cast<CDC*>(wParam)) {
            CRect rect;
            GetClientRect(&rect);
            pDC->FillSolidRect(rect, GetSysColor(COLOR_3DFACE));
        }
        return TRUE;
    default:
        return CWnd::DefWindowProc(message, wParam, lParam);
    }
}

namespace {

// Minimizes a window once it is first on the screen (the window manager has mapped it, as its
// first paint shows), and goes.
class CMinimizeWhenShown : public QObject {
public:
    explicit CMinimizeWhenShown(QWidget* pWindow) : QObject(pWindow), m_pWindow(pWindow) {
        pWindow->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (watched == m_pWindow && e->type() == QEvent::Paint) {
            // Removed at the first paint, so the window is minimized once and can be restored
            // normally later.
            m_pWindow->removeEventFilter(this);
            QWidget* pWindow = m_pWindow;
            // The zero timer waits until the paint event is over. It captures the window and not
            // this object, which is about to be deleted, and Qt drops the call if the window goes
            // first.
            QTimer::singleShot(0, pWindow, [pWindow] { pWindow->showMinimized(); });
            deleteLater();
        }
        return false;
    }

private:
    QWidget* m_pWindow;
};

} // namespace

void CDialog::CentreOnScreen() {
    // A window without an owner opens in the middle of the screen's work area, unless it is
    // told where and how to open.
    if (m_pDialog == nullptr || m_pDialog->parentWidget() != nullptr) {
        return;
    }
    if (m_opening.bMinimized) {
        m_pDialog->setWindowState(m_pDialog->windowState() | Qt::WindowMinimized);
    }
    // A window made full screen before it shows already has its monitor and size.
    if (m_pDialog->windowState() & Qt::WindowFullScreen) {
        return;
    }
    const QList<QScreen*> screens = QApplication::screens();
    // A monitor number outside the list falls back to the primary screen: with two screens, 0 and
    // 1 are taken as given, while -1 and 2 are not.
    QScreen* screen = m_opening.nMonitor >= 0 && m_opening.nMonitor < screens.size()
                          ? screens[m_opening.nMonitor]
                          : QApplication::primaryScreen();
    if (screen == nullptr) {
        return;
    }
    if (m_opening.bSize) {
        m_pDialog->resize(m_opening.szSize.cx, m_opening.szSize.cy);
    } else {
        m_pDialog->adjustSize();
        // The wished minimum width is capped at the work area: 1200 on a screen 1024 wide becomes
        // 1024. A dialog already wider than that keeps its width.
        const int cxWish = std::min(m_opening.cxAtLeast, screen->availableGeometry().width());
        if (m_pDialog->width() < cxWish) {
            m_pDialog->resize(cxWish, m_pDialog->height());
        }
    }
    if (m_opening.bPosition) {
        // The position is in desktop coordinates, not relative to the monitor chosen above.
        m_pDialog->move(m_opening.ptPosition.x, m_opening.ptPosition.y);
        return;
    }
    const QRect area = screen->availableGeometry();
    const QSize size = m_pDialog->frameSize();
    // On a second screen whose area starts at x = 1920 and is 1920 wide, a window 400 wide goes to
    // 1920 + (1920 - 400) / 2 = 2680.
    m_pDialog->move(area.x() + (area.width() - size.width()) / 2,
                    area.y() + (area.height() - size.height()) / 2);
}

bool CDialog::Create() {
    if (m_pDialog == nullptr && !BuildWindow()) {
        return false;
    }
    if (m_pDialog == nullptr) {
        return false; // OnInitDialog ended or destroyed it
    }
    CentreOnScreen();
    m_pDialog->show();
    return true;
}

// Returns the value given to EndDialog, or -1 when no window could be built or the run stopped
// without a result. The window is destroyed at the end, so control contents must have been saved
// by then, as OnOK does through UpdateData.
int CDialog::DoModal() {
    if (m_pDialog == nullptr && !BuildWindow()) {
        return -1;
    }
    if (m_pDialog != nullptr && m_nModalResult == -1) {
        CentreOnScreen();
        // Makes EndDialog call done(), which ends exec() and also emits the finished signal that
        // the hidden run waits for.
        m_bModal = true;
        m_pDialog->setModal(true);
        if (m_opening.bHidden) {
            // Not shown, yet running as modally as ever: exec() would show the window, and
            // hiding it would end the run, so the run waits for the dialog's end itself.
            QEventLoop loop;
            QObject::connect(m_pDialog, &QDialog::finished, &loop, &QEventLoop::quit);
            loop.exec();
        } else {
            if (m_opening.bMinimized) {
                // Window managers take a window's first state as a hint only (openbox maps a
                // dialog normally whatever it asks): minimize it once it is on the screen.
                new CMinimizeWhenShown(m_pDialog);
            }
            m_pDialog->exec();
        }
        m_bModal = false;
    }
    // Copied first, so that nothing is read from the object after DestroyWindow.
    const int result = m_nModalResult;
    DestroyWindow();
    return result;
}

// Stores the result before touching the window, so it counts even with no window left. A modeless
// dialog is merely hidden; its window stays until DestroyWindow.
void CDialog::EndDialog(int nResult) {
    m_nModalResult = nResult;
    if (m_pDialog == nullptr) {
        return;
    }
    if (m_bModal) {
        m_pDialog->done(nResult);
    } else {
        m_pDialog->hide();
    }
}

void CDialog::DestroyWindow() {
    if (m_pDialog == nullptr) {
        return;
    }
    QDialog* dialog = m_pDialog;
    // Controls bound to objects of ours let go of their widgets before Qt deletes them.
    const auto children = dialog->findChildren<QWidget*>();
    for (QWidget* child : children) {
        if (CWnd* owner = CWnd::FromWidget(child)) {
            owner->Detach();
        }
    }
    Detach();
    if (m_pSizeWatcher != nullptr) {
        static_cast<CClientSizeWatcher*>(m_pSizeWatcher)->m_pDlg = nullptr;
        m_pSizeWatcher = nullptr;
    }
    // Cleared before hide(), so that code reached from the events it causes finds no window
    // instead of one on its way out.
    m_pDialog = nullptr;
    m_pClient = nullptr;
    m_pMenuBar = nullptr;
    dialog->hide();
    // Deferred because this may run inside a handler of one of the dialog's own widgets, such as a
    // button's click.
    dialog->deleteLater();
    // Last on purpose: nothing here touches the object after it.
    PostNcDestroy();
}

// Each call uses its own exchange object, so an earlier failure is forgotten. On FALSE, members
// exchanged before the failing field have already been changed.
BOOL CDialog::UpdateData(BOOL bSaveAndValidate) {
    CDataExchange dx(this, bSaveAndValidate);
    DoDataExchange(&dx);
    return dx.Failed() ? FALSE : TRUE;
}

void CDialog::DoDataExchange(CDataExchange*) {}

// An override has to call this, or run UpdateData(FALSE) itself, for the controls to be filled and
// the DDX_Control members bound.
BOOL CDialog::OnInitDialog() {
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK() {
    // After a failed check the dialog stays open, with the focus on the field to correct.
    if (!UpdateData(TRUE)) {
        return;
    }
    EndDialog(IDOK);
}

void CDialog::OnCancel() {
    EndDialog(IDCANCEL);
}

void CDialog::GetClientRect(CRect* pRect) const {
    // Without a window the rectangle is empty. Otherwise it starts at 0, 0 and leaves out the menu
    // bar.
    if (m_pClient == nullptr) {
        *pRect = CRect{};
        return;
    }
    *pRect = CRect{0, 0, m_pClient->width(), m_pClient->height()};
}

bool CDialog::OnWidgetEvent(QEvent* pEvent) {
    switch (pEvent->type()) {
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(pEvent);
        if (key->key() == Qt::Key_Space && key->modifiers() == Qt::AltModifier) {
            // Alt+Space that no shortcut took (the window was not the active one).
            if (m_pClient != nullptr && m_pSysMenu != nullptr) {
                const QPoint p = m_pClient->mapToGlobal(QPoint(0, 0));
                ShowSystemMenu(p.x(), p.y());
                return true;
            }
        }
        // Combinations with Ctrl, Alt or Meta are not taken as Enter or Escape. The keypad
        // modifier is let through because the keypad's Enter key carries it.
        if (key->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier)) {
            break;
        }
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // Enter presses the default button; with a button focused, that one.
            int id = IDOK;
            if (auto* focused = qobject_cast<QPushButton*>(QApplication::focusWidget())) {
                if (CWnd::FromWidget(focused) == nullptr && focused->window() == m_pDialog) {
                    const QVariant v = focused->property("tavrinCtrlId");
                    // A button without an ID leaves the command at IDOK.
                    if (v.isValid()) {
                        id = v.toInt();
                    }
                }
            }
            SendMessage(WM_COMMAND, static_cast<WPARAM>(id), 0);
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            SendMessage(WM_COMMAND, IDCANCEL, 0);
            return true;
        }
        break;
    }
    case QEvent::ContextMenu: {
        // A right-click on the window's background opens the system menu.
        auto* menu = static_cast<QContextMenuEvent*>(pEvent);
        ShowSystemMenu(menu->globalPos().x(), menu->globalPos().y());
        return true;
    }
    case QEvent::Close:
        // The close button is the system menu's Close (and so, by default, Cancel); the
        // dialog ends through OnCancel, not through Qt.
        if (m_pDialog != nullptr && m_pDialog->isVisible() && m_nModalResult == -1) {
            pEvent->ignore();
            SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
            return true;
        }
        break;
    default:
        break;
    }
    return CWnd::OnWidgetEvent(pEvent);
}
