/*
 * Polls from a timer while the code under test sits in a modal loop, and hands the first visible
 * dialog with the wanted caption to the script. The driver has to exist before the modal run
 * starts, because the caller is blocked until that run ends and only the nested loop can still
 * serve the timer. A match or a timeout stops the timer, so the script runs at most once. The free
 * functions are the scripts' tools: they find a child by its control number and click it, read it
 * or send it keys.
 */
#include "tests/app/modal_driver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {
constexpr int kPollMs = 10;
} // namespace

ModalDriver::ModalDriver(std::string caption, Script script, int timeoutMs)
    : m_caption(std::move(caption)), m_script(std::move(script)), m_nTimeoutMs(timeoutMs),
      m_pTimer(std::make_unique<QTimer>()) {
    QObject::connect(m_pTimer.get(), &QTimer::timeout, [this] { Poll(); });
    m_pTimer->start(kPollMs);
}

ModalDriver::~ModalDriver() {
    m_pTimer->stop();
}

void ModalDriver::Poll() {
    QWidget* modal = QApplication::activeModalWidget();
    auto* dialog = qobject_cast<QDialog*>(modal);
    if (dialog != nullptr && dialog->isVisible() &&
        dialog->windowTitle().toStdString() == m_caption) {
        // Stopped before the script runs: a nested event loop inside the script would otherwise
        // call Poll again and start the script a second time.
        m_pTimer->stop();
        m_bSeen = true;
        m_script(dialog);
        return;
    }
    // Time is counted in polls, not read from a clock: with the default 5000 ms the 500th poll
    // without a match is the timeout.
    m_nElapsedMs += kPollMs;
    if (m_nElapsedMs >= m_nTimeoutMs) {
        m_pTimer->stop();
        m_bTimedOut = true;
        // Never leave a test blocked in a modal run.
        if (auto* left = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            left->done(QDialog::Rejected);
            left->hide();
        }
    }
}

QWidget* ControlOf(QDialog* pDialog, int nID) {
    const auto children = pDialog->findChildren<QWidget*>();
    for (QWidget* child : children) {
        const QVariant id = child->property("tavrinCtrlId");
        if (id.isValid() && id.toInt() == nID) {
            return child;
        }
    }
    ADD_FAILURE() << "no control " << nID;
    return nullptr;
}

void TypeInto(QDialog* pDialog, int nID, const std::string& text) {
    auto* edit = qobject_cast<QLineEdit*>(ControlOf(pDialog, nID));
    ASSERT_NE(edit, nullptr);
    // The old text is deleted separately because an empty text sends no keys at all; the field
    // must still end up empty.
    edit->selectAll();
    edit->del();
    QTest::keyClicks(edit, QString::fromStdString(text));
}

std::string TextOf(QDialog* pDialog, int nID) {
    auto* edit = qobject_cast<QLineEdit*>(ControlOf(pDialog, nID));
    return edit != nullptr ? edit->text().toStdString() : std::string();
}

void Press(QDialog* pDialog, int nID) {
    auto* button = qobject_cast<QAbstractButton*>(ControlOf(pDialog, nID));
    ASSERT_NE(button, nullptr);
    button->click();
}

namespace {
QWidget* KeyTarget(QWidget* pWindow) {
    QWidget* focus = pWindow->focusWidget();
    return focus != nullptr ? focus : pWindow;
}
} // namespace

void PressEnter(QWidget* pWindow) {
    QTest::keyClick(KeyTarget(pWindow), Qt::Key_Return);
}

void PressEscape(QWidget* pWindow) {
    QTest::keyClick(KeyTarget(pWindow), Qt::Key_Escape);
}
