// The setup dialogs' exchange and validation, driven through their modal runs.
#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include "res/resource.h"
#include "tests/app/modal_driver.h"
#include "tests/support/test_support.h"
#include "ui/setup_dialogs.h"

namespace {

const char* const kInteger = "Please enter an integer.";

// The warning for a number outside its limits, for example "Please enter an integer between 2 and
// 254." for Range(2, 254).
std::string Range(int lo, int hi) {
    return "Please enter an integer between " + std::to_string(lo) + " and " + std::to_string(hi) +
           ".";
}

// Null if the control is missing, which ControlOf also reports as a failure, or if it is not an
// edit box.
QLineEdit* Edit(QDialog* d, int nID) {
    return qobject_cast<QLineEdit*>(ControlOf(d, nID));
}

// After a refused OK: the dialog is still up, the field has the focus and all its text
// selected.
void ExpectFieldRefused(QDialog* d, int nID) {
    EXPECT_TRUE(d->isVisible());
    QLineEdit* edit = Edit(d, nID);
    ASSERT_NE(edit, nullptr);
    // Asks the dialog for its focus widget, not the application, so the check also holds while the
    // window is not the active one.
    EXPECT_EQ(d->focusWidget(), edit);
    EXPECT_EQ(edit->selectedText(), edit->text());
}

} // namespace

class SetupDialogTest : public ::testing::Test {
protected:
    // Keeps the text and type of each message box, so a script can carry on after a refused OK and
    // count the warnings without answering them.
    testing_support::BoxRecorder m_boxes;
};

TEST_F(SetupDialogTest, ConnectionPortIsReadAndRangeChecked) {
    // The upper limit is 80000, so 65536 passes although it is no valid TCP port. A number too big
    // for an int, such as 99999999999, gets the integer warning and not the range one.
    const struct {
        const char* typed;
        const char* warning; // null: accepted
        int value;
    } cases[] = {
        {"80000", nullptr, 80000}, {"65536", nullptr, 65536}, {"0", nullptr, 0},
        {" 12", nullptr, 12},      {"12abc", nullptr, 12},    {"+7", nullptr, 7},
        {"80001", "range", 0},     {"-1", "range", 0},        {"", kInteger, 0},
        {"abc", kInteger, 0},      {"-", kInteger, 0},        {"99999999999", kInteger, 0},
    };
    for (const auto& c : cases) {
        // The recorder is shared by all rows; without this the count of one box per refused row
        // would include earlier rows.
        m_boxes.Clear();
        CConnectSetupDlg dlg;
        dlg.SetValues("127.0.0.1", 8002);
        ModalDriver driver("Connection Setup", [&](QDialog* d) {
            EXPECT_EQ(TextOf(d, IDC_PORT), "8002");
            TypeInto(d, IDC_PORT, c.typed);
            Press(d, IDOK);
            if (c.warning != nullptr) {
                ExpectFieldRefused(d, IDC_PORT);
                // The refused OK did not end the run, so the script has to.
                Press(d, IDCANCEL);
            }
        });
        const int result = dlg.DoModal();
        ASSERT_TRUE(driver.Seen()) << c.typed;
        std::string ip;
        // No accepted row has the value -99, so a port that GetValues left alone would be noticed.
        int port = -99;
        dlg.GetValues(&ip, &port);
        if (c.warning == nullptr) {
            EXPECT_EQ(result, IDOK) << c.typed;
            EXPECT_EQ(port, c.value) << c.typed;
            EXPECT_EQ(ip, "127.0.0.1");
            EXPECT_TRUE(m_boxes.Boxes().empty()) << c.typed;
        } else {
            EXPECT_EQ(result, IDCANCEL) << c.typed;
            ASSERT_EQ(m_boxes.Boxes().size(), 1u) << c.typed;
            // "range" in the table is only a marker; the full text is built here. The two warnings
            // also differ in type: the range warning has the exclamation icon, the integer warning
            // is a plain MB_OK box.
            const bool range = std::string(c.warning) == "range";
            EXPECT_EQ(m_boxes.Boxes()[0].text, range ? Range(0, 80000) : kInteger) << c.typed;
            EXPECT_EQ(m_boxes.Boxes()[0].type, range ? MB_ICONEXCLAMATION : MB_OK) << c.typed;
        }
    }
}

TEST_F(SetupDialogTest, LongAddressIsShownWholeButRefusedAndCannotBeTypedLonger) {
    const std::string sixteen = "127.000.000.0001"; // 16 characters, as a file may hold
    CConnectSetupDlg dlg;
    dlg.SetValues(sixteen, 8002);
    ModalDriver driver("Connection Setup", [&](QDialog* d) {
        QLineEdit* ip = Edit(d, IDC_IP);
        EXPECT_EQ(ip->text().toStdString(), sixteen);
        // A longer text cannot be typed...
        ip->end(false);
        // The cursor was put at the end with nothing selected; a key typed over a selection would
        // replace it and prove nothing about the limit.
        QTest::keyClick(ip, Qt::Key_9);
        EXPECT_EQ(ip->text().toStdString(), sixteen);
        // ...and OK refuses it, one warning per press; the port after it is not read.
        TypeInto(d, IDC_PORT, "abc");
        Press(d, IDOK);
        Press(d, IDOK);
        ASSERT_EQ(m_boxes.Boxes().size(), 2u);
        for (const auto& box : m_boxes.Boxes()) {
            EXPECT_EQ(box.text, "Please enter no more than 15 characters.");
            EXPECT_EQ(box.type, MB_ICONEXCLAMATION);
        }
        ExpectFieldRefused(d, IDC_IP);
        // Shortening is allowed; then the sixteenth character is blocked.
        ip->end(false);
        // The refused OK had selected the whole text, and end(false) dropped that selection.
        // Backspace therefore removes one character, 16 to 15, instead of emptying the field.
        QTest::keyClick(ip, Qt::Key_Backspace);
        EXPECT_EQ(ip->text().size(), 15);
        QTest::keyClick(ip, Qt::Key_7);
        EXPECT_EQ(ip->text().size(), 15);
        // Of these 23 characters the first 15 are kept and the rest are dropped.
        TypeInto(d, IDC_IP, "127.0.0.1-and-more-text");
        EXPECT_EQ(ip->text().toStdString(), "127.0.0.1-and-m");
        // Replaces the "abc" from above, which would now be read and refused.
        TypeInto(d, IDC_PORT, "8003");
        Press(d, IDOK);
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    std::string ip;
    int port = 0;
    dlg.GetValues(&ip, &port);
    EXPECT_EQ(ip, "127.0.0.1-and-m"); // taken as typed: no address syntax is required
    EXPECT_EQ(port, 8003);
    // Still the two from the refused presses: the last OK raised none.
    EXPECT_EQ(m_boxes.Boxes().size(), 2u);
}

// Settings values are 8-bit: each byte is one character in the edit box, and an unchanged OK
// gives back exactly the bytes given, for every byte a text can hold (15 at a time).
TEST_F(SetupDialogTest, UnchangedOkKeepsEveryByteOfTheAddress) {
    // Starts at 1, 16, 31 and so on up to 241: 17 groups of 15 cover the bytes 1 to 255. Each
    // group just fits the 15-character limit, so the length check cannot interfere.
    for (int nFirst = 1; nFirst < 256; nFirst += 15) {
        std::string bytes;
        for (int b = nFirst; b < nFirst + 15 && b < 256; ++b) {
            bytes.push_back(static_cast<char>(b));
        }
        SCOPED_TRACE(nFirst);
        CConnectSetupDlg dlg;
        dlg.SetValues(bytes, 8002);
        ModalDriver driver("Connection Setup", [&](QDialog* d) {
            // Latin-1 turns each byte into the character with the same number, so byte 0xE9 is one
            // character. Read as UTF-8, bytes from 0x80 up would not survive one by one.
            EXPECT_EQ(Edit(d, IDC_IP)->text(), QString::fromLatin1(bytes.data(), bytes.size()));
            PressEnter(d);
        });
        EXPECT_EQ(dlg.DoModal(), IDOK);
        std::string ip;
        int port = 0;
        dlg.GetValues(&ip, &port);
        EXPECT_EQ(ip, bytes);
        EXPECT_TRUE(m_boxes.Boxes().empty()) << "15 bytes are 15 characters";
    }
}

TEST_F(SetupDialogTest, UmdValuesAreRangeCheckedFieldByField) {
    // Tries the limits and the values just outside them. The tally group has no range: 0, 9 and -3
    // all pass, and only text that is no integer is refused.
    const struct {
        int nID;
        const char* typed;
        std::string warning; // empty: accepted
    } cases[] = {
        {IDC_ID, "1", Range(2, 254)},
        {IDC_ID, "255", Range(2, 254)},
        {IDC_ID, "2", ""},
        {IDC_ID, "254", ""},
        {IDC_DST, "0", Range(1, 4093)},
        {IDC_DST, "4094", Range(1, 4093)},
        {IDC_DST, "4093", ""},
        {IDC_LEVEL, "0", Range(1, 8)},
        {IDC_LEVEL, "9", Range(1, 8)},
        {IDC_LEVEL, "8", ""},
        {IDC_TALLY_GROUP, "0", ""},
        {IDC_TALLY_GROUP, "9", ""},
        {IDC_TALLY_GROUP, "-3", ""},
        {IDC_TALLY_GROUP, "x", kInteger},
        {IDC_DST, "", kInteger},
    };
    for (const auto& c : cases) {
        m_boxes.Clear();
        CUmdSetupDlg dlg;
        // The order is ID, destination, level, tally group, description. All of these are within
        // their limits, so only the field typed into can cause a warning.
        dlg.SetValues(5, 6, 7, 8, 0);
        ModalDriver driver("UMD Setup", [&](QDialog* d) {
            TypeInto(d, c.nID, c.typed);
            Press(d, IDOK);
            if (!c.warning.empty()) {
                ExpectFieldRefused(d, c.nID);
                PressEscape(d);
            }
        });
        const int result = dlg.DoModal();
        ASSERT_TRUE(driver.Seen());
        int v[5] = {};
        dlg.GetValues(&v[0], &v[1], &v[2], &v[3], &v[4]);
        if (c.warning.empty()) {
            EXPECT_EQ(result, IDOK) << c.nID << " " << c.typed;
            // The slot follows the order of GetValues. The check box has no row in the table, so
            // what remains after the first three is the tally group.
            const int slot = c.nID == IDC_ID      ? 0
                             : c.nID == IDC_DST   ? 1
                             : c.nID == IDC_LEVEL ? 2
                                                  : 3;
            EXPECT_EQ(v[slot], std::stoi(c.typed)) << c.nID << " " << c.typed;
            EXPECT_TRUE(m_boxes.Boxes().empty());
        } else {
            EXPECT_EQ(result, IDCANCEL);
            ASSERT_EQ(m_boxes.Boxes().size(), 1u) << c.nID << " " << c.typed;
            EXPECT_EQ(m_boxes.Boxes()[0].text, c.warning);
        }
    }
}

// Fields are read in the order ID, destination, level, and the first failure ends that press with
// a single warning.
TEST_F(SetupDialogTest, FirstFailingFieldStopsTheExchange) {
    CUmdSetupDlg dlg;
    dlg.SetValues(5, 6, 7, 8, 1);
    ModalDriver driver("UMD Setup", [&](QDialog* d) {
        TypeInto(d, IDC_ID, "1");    // fails first
        TypeInto(d, IDC_DST, "abc"); // would fail too, but is never read
        TypeInto(d, IDC_LEVEL, "3"); // valid, but not read on this press
        Press(d, IDOK);
        ASSERT_EQ(m_boxes.Boxes().size(), 1u);
        EXPECT_EQ(m_boxes.Boxes()[0].text, Range(2, 254));
        ExpectFieldRefused(d, IDC_ID);
        // With a valid ID the next press gets as far as the destination, which still holds "abc".
        TypeInto(d, IDC_ID, "9");
        Press(d, IDOK); // now the destination fails
        ASSERT_EQ(m_boxes.Boxes().size(), 2u);
        EXPECT_EQ(m_boxes.Boxes()[1].text, kInteger);
        EXPECT_EQ(m_boxes.Boxes()[1].type, MB_OK);
        ExpectFieldRefused(d, IDC_DST);
        Press(d, IDCANCEL);
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
}

TEST_F(SetupDialogTest, DescriptionCheckBoxShowsAndReturnsTheFlag) {
    // Only 1 and 2 show a tick; 0, 3 and -1 do not. OK returns the state of the box and not the
    // number given, so 2 comes back as 1, and 3 and -1 come back as 0.
    const struct {
        int flag;
        bool ticked;
        int back; // after OK without touching the box
    } cases[] = {{0, false, 0}, {1, true, 1}, {2, true, 1}, {3, false, 0}, {-1, false, 0}};
    for (const auto& c : cases) {
        CUmdSetupDlg dlg;
        dlg.SetValues(2, 1, 1, 1, c.flag);
        // Starts as the opposite of what is expected, so the check fails if the script never ran.
        bool ticked = !c.ticked;
        ModalDriver driver("UMD Setup", [&](QDialog* d) {
            ticked = qobject_cast<QAbstractButton*>(ControlOf(d, IDC_DESCRIPTION))->isChecked();
            PressEnter(d);
        });
        EXPECT_EQ(dlg.DoModal(), IDOK) << c.flag;
        EXPECT_EQ(ticked, c.ticked) << c.flag;
        int v[5] = {};
        dlg.GetValues(&v[0], &v[1], &v[2], &v[3], &v[4]);
        EXPECT_EQ(v[4], c.back) << c.flag;
    }
    // Ticking it by hand gives 1, clearing it 0.
    CUmdSetupDlg dlg;
    // Starts unticked, so the single click below ticks it.
    dlg.SetValues(2, 1, 1, 1, 0);
    ModalDriver driver("UMD Setup", [&](QDialog* d) {
        qobject_cast<QAbstractButton*>(ControlOf(d, IDC_DESCRIPTION))->click();
        PressEnter(d);
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    int v[5] = {};
    dlg.GetValues(&v[0], &v[1], &v[2], &v[3], &v[4]);
    EXPECT_EQ(v[4], 1);
}

TEST_F(SetupDialogTest, DialogsOpenWithFocusOnOkAndTheirTemplateTexts) {
    const struct {
        const char* caption;
        // Each row creates its dialog inside the call, without SetValues, so the dialog is tested
        // as its constructor leaves it.
        std::function<int()> run;
    } cases[] = {
        {"Connection Setup",
         [] {
             CConnectSetupDlg d;
             return d.DoModal();
         }},
        {"UMD Setup",
         [] {
             CUmdSetupDlg d;
             return d.DoModal();
         }},
        {"Send Command Setup",
         [] {
             CSndCmdSetupDlg d;
             return d.DoModal();
         }},
    };
    for (const auto& c : cases) {
        bool okFocused = false;
        ModalDriver driver(c.caption, [&](QDialog* d) {
            okFocused = d->focusWidget() == ControlOf(d, IDOK);
            // Every edit box and button can be clicked: nothing lies over them.
            for (QWidget* w : d->findChildren<QWidget*>()) {
                if (qobject_cast<QLineEdit*>(w) != nullptr ||
                    qobject_cast<QAbstractButton*>(w) != nullptr) {
                    QWidget* parent = w->parentWidget();
                    // geometry() is in the parent's coordinates, as childAt expects. childAt
                    // returns the topmost child at that point, so another control covering the
                    // centre would be returned instead of w.
                    EXPECT_EQ(parent->childAt(w->geometry().center()), w) << c.caption;
                }
            }
            PressEscape(d);
        });
        // Escape counts as Cancel, and the check after the loop shows that leaving this way raises
        // no warning.
        EXPECT_EQ(c.run(), IDCANCEL) << c.caption;
        EXPECT_TRUE(driver.Seen()) << c.caption;
        EXPECT_TRUE(okFocused) << c.caption;
    }
    EXPECT_TRUE(m_boxes.Boxes().empty());
}
