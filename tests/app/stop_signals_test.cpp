// SIGTERM and SIGINT reach the UI thread through the pipe, and a stop ends every modal run above
// the main window (a dialog, a message box inside it) before the main window's own run.
#include <gtest/gtest.h>

#include <QTimer>

#include <csignal>

#include "platform/dialog.h"
#include "platform/msgbox.h"
#include "platform/stop_signals.h"
#include "res/resource.h"
#include "res/resources.h"

namespace {

TEST(StopSignalsTest, ASignalEndsTheNestedRunsAndThenTheMainOne) {
    for (const int nSignal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(nSignal);
        CDialog outer(FindDialogTemplate(IDD_ABOUTBOX));
        CDialog nested(FindDialogTemplate(IDD_ABOUTBOX), &outer);
        int nReceived = 0;
        int nNestedResult = 0;
        int nBoxResult = 0;
        CStopSignals stopSignals;
        ASSERT_TRUE(stopSignals.Install([&](int n) {
            nReceived = n;
            EndNestedModalRuns(outer);
            outer.EndDialog(IDCANCEL);
        }));
        // Inside the outer run a dialog opens, inside that a real message box, and inside the
        // box the signal arrives, as it would while someone reads the box.
        QTimer::singleShot(0, [&] {
            QTimer::singleShot(0, [&] {
                QTimer::singleShot(50, [nSignal] { std::raise(nSignal); });
                nBoxResult = AfxMessageBox("A box nobody answers", MB_OK);
            });
            nNestedResult = nested.DoModal();
        });
        // Should anything be left running, the test still ends.
        bool bTimedOut = false;
        QTimer deadline;
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, [&] {
            bTimedOut = true;
            EndNestedModalRuns(outer);
            outer.EndDialog(IDOK);
        });
        deadline.start(5000);
        EXPECT_EQ(outer.DoModal(), IDCANCEL);
        EXPECT_FALSE(bTimedOut);
        EXPECT_EQ(nReceived, nSignal);
        EXPECT_EQ(nNestedResult, IDCANCEL);
        EXPECT_EQ(nBoxResult, IDOK);
    }
}

} // namespace
