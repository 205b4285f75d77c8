#include "platform/ddx.h"

#include <QAbstractButton>
#include <QLineEdit>

#include <algorithm>
#include <climits>

#include "platform/msgbox.h"

namespace {

const char* const kPromptInteger = "Please enter an integer.";
const char* const kPromptRange = "Please enter an integer between %1 and %2.";
const char* const kPromptMaxChars = "Please enter no more than %1 characters.";

// Replaces %1 and %2 in a prompt.
std::string FormatPrompt(std::string text, const std::string& arg1, const std::string& arg2 = {}) {
    const std::string args[] = {arg1, arg2};
    for (int i = 0; i < 2; ++i) {
        const std::string mark = "%" + std::to_string(i + 1);
        for (std::size_t at = text.find(mark); at != std::string::npos;
             at = text.find(mark, at + args[i].size())) {
            text.replace(at, mark.size(), args[i]);
        }
    }
    return text;
}

CWnd* Control(CDataExchange* pDX, int nIDC) {
    return pDX->m_pDlgWnd->GetDlgItem(nIDC);
}

// The edit box nIDC prepared for this exchange, or null when an earlier field failed or the
// dialog has no such control.
CWnd* BeginEditExchange(CDataExchange* pDX, int nIDC) {
    if (pDX->Failed()) {
        return nullptr;
    }
    pDX->PrepareEditCtrl(nIDC);
    return Control(pDX, nIDC);
}

void Warn(CDataExchange* pDX, const std::string& text, UINT nType) {
    AfxMessageBox(text, nType);
    pDX->Fail();
}

// Keeps the user from typing beyond a limit: a user edit that makes the text longer than the
// limit, and longer than it was, is taken back. Text set from code is left alone.
class CEditLimiter : public QObject {
public:
    CEditLimiter(QLineEdit* pEdit, int nChars)
        : QObject(pEdit), m_pEdit(pEdit), m_nChars(nChars), m_old(pEdit->text()) {
        setObjectName(QStringLiteral("tavrinEditLimit"));
        connect(pEdit, &QLineEdit::textEdited, this, &CEditLimiter::OnEdited);
        // Read the widget, not the signal's argument: a take-back inside textEdited is
        // followed by a textChanged that still carries the refused text.
        connect(pEdit, &QLineEdit::textChanged, this, [this] { m_old = m_pEdit->text(); });
    }
    void SetLimit(int nChars) { m_nChars = nChars; }

private:
    void OnEdited(const QString& text) {
        if (m_nChars <= 0 || text.size() <= m_nChars || text.size() <= m_old.size()) {
            return;
        }
        const int cursor = m_pEdit->cursorPosition() - static_cast<int>(text.size() - m_old.size());
        const QString old = m_old;
        m_pEdit->setText(old);
        m_pEdit->setCursorPosition(std::max(cursor, 0));
    }

    QLineEdit* m_pEdit;
    int m_nChars;
    QString m_old;
};

} // namespace

bool ParseDialogInt(const std::string& text, int* pValue) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i >= text.size() || text[i] < '0' || text[i] > '9') {
        return false;
    }
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > static_cast<long long>(INT_MAX) + 1) {
            return false; // beyond 32 bits
        }
    }
    value = negative ? -value : value;
    if (value > INT_MAX || value < INT_MIN) {
        return false;
    }
    *pValue = static_cast<int>(value);
    return true;
}

void DDX_Text(CDataExchange* pDX, int nIDC, std::string& value) {
    CWnd* pEdit = BeginEditExchange(pDX, nIDC);
    if (pEdit == nullptr) {
        return;
    }
    if (pDX->m_bSaveAndValidate) {
        value = pEdit->GetWindowText();
    } else {
        pEdit->SetWindowText(value);
    }
}

void DDX_Text(CDataExchange* pDX, int nIDC, int& value) {
    CWnd* pEdit = BeginEditExchange(pDX, nIDC);
    if (pEdit == nullptr) {
        return;
    }
    if (pDX->m_bSaveAndValidate) {
        int parsed = 0;
        if (!ParseDialogInt(pEdit->GetWindowText(), &parsed)) {
            Warn(pDX, kPromptInteger, MB_OK);
            return;
        }
        value = parsed;
    } else {
        pEdit->SetWindowText(std::to_string(value));
    }
}

void DDX_Check(CDataExchange* pDX, int nIDC, int& value) {
    if (pDX->Failed()) {
        return;
    }
    pDX->PrepareCtrl(nIDC);
    CWnd* pCtrl = Control(pDX, nIDC);
    auto* box = pCtrl != nullptr ? qobject_cast<QAbstractButton*>(pCtrl->GetWidget()) : nullptr;
    if (box == nullptr) {
        return;
    }
    if (pDX->m_bSaveAndValidate) {
        value = box->isChecked() ? 1 : 0;
    } else {
        if (value < 0 || value > 2) {
            value = 0;
        }
        // A two-state box: any non-zero flag shows ticked.
        box->setChecked(value != 0);
    }
}

void DDV_MaxChars(CDataExchange* pDX, const std::string& value, int nChars) {
    if (pDX->Failed()) {
        return;
    }
    if (!pDX->m_bSaveAndValidate) {
        // Loading: the edit box takes no more typing than the limit allows.
        LimitText(Control(pDX, pDX->m_idLastControl), nChars);
        return;
    }
    // One byte is one character in an edit box.
    if (static_cast<long long>(value.size()) > nChars) {
        Warn(pDX, FormatPrompt(kPromptMaxChars, std::to_string(nChars)), MB_ICONEXCLAMATION);
    }
}

void DDV_MinMaxInt(CDataExchange* pDX, int value, int minVal, int maxVal) {
    if (pDX->Failed() || !pDX->m_bSaveAndValidate) {
        return;
    }
    if (value < minVal || value > maxVal) {
        Warn(pDX, FormatPrompt(kPromptRange, std::to_string(minVal), std::to_string(maxVal)),
             MB_ICONEXCLAMATION);
    }
}

void LimitText(CWnd* pEdit, int nChars) {
    auto* edit = pEdit != nullptr ? qobject_cast<QLineEdit*>(pEdit->GetWidget()) : nullptr;
    if (edit == nullptr) {
        return;
    }
    if (auto* limiter = dynamic_cast<CEditLimiter*>(edit->findChild<QObject*>(
            QStringLiteral("tavrinEditLimit"), Qt::FindDirectChildrenOnly))) {
        limiter->SetLimit(nChars);
        return;
    }
    new CEditLimiter(edit, nChars);
}
