#include "platform/dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDialog>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <vector>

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
    font.setPointSize(t.fontPoints > 0 ? t.fontPoints : 8);
    return font;
}

QWidget* MakeItem(const DlgItemTemplate& item, QWidget* parent, CWnd* pDlg) {
    const QString text = QString::fromLocal8Bit(item.text != nullptr ? item.text : "");
    QWidget* w = nullptr;
    switch (item.kind) {
    case DlgItemKind::DefPushButton:
    case DlgItemKind::PushButton: {
        auto* button = new QPushButton(text, parent);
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
        label->setTextFormat(Qt::PlainText);
        label->setText(text);
        w = label;
        break;
    }
    case DlgItemKind::GroupBox:
        w = new QGroupBox(text, parent);
        break;
    case DlgItemKind::CheckBox:
        w = new QCheckBox(text, parent);
        break;
    case DlgItemKind::Icon: {
        auto* label = new QLabel(parent);
        label->setPixmap(QApplication::windowIcon().pixmap(32, 32));
        w = label;
        break;
    }
    }
    if (item.nID >= 0) {
        CWnd::SetControlId(w, item.nID);
    }
    if (item.kind == DlgItemKind::Label || item.kind == DlgItemKind::LabelNoPrefix ||
        item.kind == DlgItemKind::Static || item.kind == DlgItemKind::Icon ||
        item.kind == DlgItemKind::GroupBox) {
        w->setFocusPolicy(Qt::NoFocus);
    } else {
        w->setFocusPolicy(Qt::StrongFocus);
    }
    return w;
}

} // namespace

void CDataExchange::Fail() {
    m_bFailed = true;
    if (CWnd* item = m_pDlgWnd->GetDlgItem(m_idLastControl)) {
        item->SetFocus();
        if (auto* edit = qobject_cast<QLineEdit*>(item->GetWidget())) {
            edit->selectAll();
        }
    }
}

void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl) {
    if (!rControl.IsWindow()) {
        rControl.SubclassDlgItem(nIDC, pDX->m_pDlgWnd);
    }
}

CDialog::CDialog(const DlgTemplate* pTemplate, CWnd* pParent)
    : m_pParentWnd(pParent), m_pTemplate(pTemplate) {}

CDialog::~CDialog() {
    if (m_pDialog != nullptr) {
        DestroyWindow();
    }
}

CRect CDialog::MapDialogRect(const CRect& r) const {
    return CRect{r.left * m_nBaseX / 4, r.top * m_nBaseY / 8, r.right * m_nBaseX / 4,
                 r.bottom * m_nBaseY / 8};
}

bool CDialog::BuildWindow() {
    if (m_pTemplate == nullptr) {
        return false;
    }
    const DlgTemplate& t = *m_pTemplate;
    QWidget* parentWidget = m_pParentWnd != nullptr ? m_pParentWnd->GetWidget() : nullptr;
    m_pDialog = new QDialog(parentWidget != nullptr ? parentWidget->window() : nullptr);
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (t.style & WS_SYSMENU) {
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    }
    if ((t.style & WS_MINIMIZEBOX) && (t.style & WS_POPUP) && !(t.style & WS_CHILD)) {
        flags |= Qt::WindowMinimizeButtonHint;
    }
    m_pDialog->setWindowFlags(flags);
    m_pDialog->setFont(DialogFont(t));
    m_pDialog->setWindowTitle(QString::fromLocal8Bit(t.caption != nullptr ? t.caption : ""));

    // Dialog base units from the dialog font: the average width of the 52 letters and the
    // font's height.
    const QFontMetrics fm(m_pDialog->font());
    const int letters =
        fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    m_nBaseX = (letters / 26 + 1) / 2;
    m_nBaseY = fm.height();

    auto* layout = new QVBoxLayout(m_pDialog);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_pClient = new QWidget(m_pDialog);
    const CRect size = MapDialogRect(CRect{0, 0, t.cx, t.cy});
    m_pClient->setFixedSize(size.Width(), size.Height());
    layout->addWidget(m_pClient);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    std::vector<QWidget*> focusable;
    for (int i = 0; i < t.nItems; ++i) {
        const DlgItemTemplate& item = t.items[i];
        QWidget* w = MakeItem(item, m_pClient, this);
        const CRect r = MapDialogRect(CRect{item.x, item.y, item.x + item.cx, item.y + item.cy});
        w->setGeometry(r.left, r.top, r.Width(), r.Height());
        if (w->focusPolicy() != Qt::NoFocus) {
            focusable.push_back(w);
        }
    }
    for (std::size_t i = 1; i < focusable.size(); ++i) {
        QWidget::setTabOrder(focusable[i - 1], focusable[i]);
    }
    Attach(m_pDialog);
    SetWindowText(t.caption != nullptr ? t.caption : "");
    OnCreateFrame();
    m_nModalResult = -1;
    if (!OnInitDialog()) {
        return true;
    }
    if (!focusable.empty()) {
        focusable.front()->setFocus(Qt::OtherFocusReason);
    }
    return true;
}

bool CDialog::Create() {
    if (m_pDialog == nullptr && !BuildWindow()) {
        return false;
    }
    m_pDialog->show();
    return true;
}

int CDialog::DoModal() {
    if (m_pDialog == nullptr && !BuildWindow()) {
        return -1;
    }
    if (m_nModalResult == -1) {
        m_bModal = true;
        m_pDialog->setModal(true);
        m_pDialog->exec();
        m_bModal = false;
    }
    const int result = m_nModalResult;
    DestroyWindow();
    return result;
}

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
    m_pDialog = nullptr;
    m_pClient = nullptr;
    dialog->hide();
    dialog->deleteLater();
    PostNcDestroy();
}

BOOL CDialog::UpdateData(BOOL bSaveAndValidate) {
    CDataExchange dx(this, bSaveAndValidate);
    DoDataExchange(&dx);
    return dx.Failed() ? FALSE : TRUE;
}

void CDialog::DoDataExchange(CDataExchange*) {}

BOOL CDialog::OnInitDialog() {
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK() {
    if (!UpdateData(TRUE)) {
        return;
    }
    EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

void CDialog::GetClientRect(CRect* pRect) const {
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
        if (key->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier)) {
            break;
        }
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // Enter presses the default button; with a button focused, that one.
            int id = IDOK;
            if (auto* focused = qobject_cast<QPushButton*>(QApplication::focusWidget())) {
                if (CWnd::FromWidget(focused) == nullptr && focused->window() == m_pDialog) {
                    const QVariant v = focused->property("tavrinCtrlId");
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
    case QEvent::Close:
        // The close button is Cancel; the dialog ends through OnCancel, not through Qt.
        if (m_pDialog != nullptr && m_pDialog->isVisible() && m_nModalResult == -1) {
            pEvent->ignore();
            SendMessage(WM_COMMAND, IDCANCEL, 0);
            return true;
        }
        break;
    default:
        break;
    }
    return CWnd::OnWidgetEvent(pEvent);
}
