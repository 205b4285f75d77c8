// A display window connected to a TestPeer, with a small router image to download.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "ui/link_socket.h"
#include "link/protocol.h"
#include "tests/linkctl/test_peer.h"
#include "tests/support/test_support.h"
#include "ui/umd_dlg.h"

// Intervals scaled down twenty times; the watchdog still needs five periods.
inline LinkTiming FastTiming() { return LinkTiming{50, 25, 100, 50}; }

// The image the tests download: destination 1 on level 1 is routed to source 5, "VTR234",
// with tally 3 in group 1; source 6 is "VTR235" with tally 1; source 7 "VTR236" tally 2.
Bytes TestImage();
// 254 counted download messages carrying the whole image: bank 0 by FN_WRITE, bank 1 by
// the bank-1 form of FN_EXT_WRITE.
std::vector<Bytes> DownloadFrames(const Bytes& image);

class LinkFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Makes the window with the given settings changed ("LV=2\nDESCRIPTION=1") and waits for
    // its connection.
    void StartDisplay(const std::string& changes = "", LinkTiming timing = FastTiming(),
                      bool waitForConnection = true);
    // Sends CMD_PRIMARY_OK and expects an acknowledgement and the image request.
    void Handshake();
    // Handshake plus the whole download, acknowledged frame by frame.
    void Download();
    // Sends one frame and waits until the display has answered it with the given number of
    // frames (0: gives it a moment and checks that nothing came).
    std::vector<Bytes> Exchange(const Bytes& frame, std::size_t answers);

    std::string PanelText() const { return m_pDlg->m_wndName.GetWindowText(); }
    COLORREF LeftLamp() const { return m_pDlg->m_wndTallyLeft.GetBackColor(); }
    COLORREF RightLamp() const { return m_pDlg->m_wndTallyRight.GetBackColor(); }

    testing_support::TempDir m_dir;
    testing_support::BoxRecorder m_boxes;
    TestPeer m_peer;
    std::unique_ptr<CUmdDlg> m_pDlg;
    std::string m_iniPath;
};

Bytes AckFrame(int id);
