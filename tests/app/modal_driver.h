// Drives modal runs in tests: a script runs inside the modal loop once the expected dialog is
// up; a deadline closes whatever modal is left, so that no test ever hangs.
#pragma once

#include <functional>
#include <memory>
#include <string>

class QDialog;
class QTimer;
class QWidget;

class ModalDriver {
public:
    using Script = std::function<void(QDialog*)>;
    // Waits for a modal dialog captioned `caption` and runs the script on it.
    ModalDriver(std::string caption, Script script, int timeoutMs = 5000);
    ~ModalDriver();
    ModalDriver(const ModalDriver&) = delete;
    ModalDriver& operator=(const ModalDriver&) = delete;

    bool Seen() const { return m_bSeen; }
    bool TimedOut() const { return m_bTimedOut; }

private:
    void Poll();

    std::string m_caption;
    Script m_script;
    int m_nTimeoutMs;
    int m_nElapsedMs = 0;
    bool m_bSeen = false;
    bool m_bTimedOut = false;
    std::unique_ptr<QTimer> m_pTimer;
};

// The child of a dialog with that control number.
QWidget* ControlOf(QDialog* pDialog, int nID);
// Replaces an edit box's text as if typed (select all, then the new text).
void TypeInto(QDialog* pDialog, int nID, const std::string& text);
std::string TextOf(QDialog* pDialog, int nID);
// Presses a push button of the dialog by its number.
void Press(QDialog* pDialog, int nID);
// Keys as the user presses them on the dialog's focused widget.
void PressEnter(QWidget* pWindow);
void PressEscape(QWidget* pWindow);
