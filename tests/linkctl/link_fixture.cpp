/*
 * Puts a real display window in front of a loopback peer and plays the gateway's half of the
 * conversation. SetUp opens the listener first, because StartDisplay writes the peer's port into
 * the settings file named on the window's command line. Download builds on Handshake, which builds
 * on Exchange, so a fault in a lower step also fails the tests that use the higher ones.
 */
#include "tests/linkctl/link_fixture.h"

#include "platform/app_env.h"

Bytes TestImage() {
    Bytes image(32768, 0);
    const char vtr[] = "VTR";
    std::copy(vtr, vtr + 3, image.begin() + 8); // bank 0 prefix entry 1
    // Names take four bytes per source from 0x100 on, so source 5 starts at 0x110.
    auto name = [&](int source, int h, int l) {
        image[0x100 + 4 * (source - 1)] = static_cast<std::uint8_t>(h);
        image[0x100 + 4 * (source - 1) + 1] = static_cast<std::uint8_t>(l);
    };
    name(5, 0x12, 0x34);
    name(6, 0x12, 0x35);
    name(7, 0x12, 0x36);
    image[0x2000] = 0x00; // destination 1, level 1 -> source 5
    image[0x2001] = 0x05;
    // Tally group 1, bank 0: expanded byte 1 holds sources 5-8, two bits each.
    image[0x17C0] = 0x02;                        // mask: byte 1 present
    // The byte comes to 0x27; the top two bits, source 8, stay 0.
    image[0x17C0 + 16] = 0x03 | 0x01 << 2 | 0x02 << 4; // 5: 3, 6: 1, 7: 2
    image[0x4000 + 0x2000] = 0xAB; // something in bank 1 to see it kept
    return image;
}

// With 254 messages each bank gets 127, in chunks of 130 bytes (129.007 rounded up); the last
// starts at 16380 and carries 4. Rounded down, 127 * 129 = 16383 would leave the bank's last byte
// unsent. Addresses restart at 0 for bank 1, as the frame form tells the banks apart.
std::vector<Bytes> DownloadFrames(const Bytes& image) {
    std::vector<Bytes> frames;
    const int perBank = DOWNLOAD_MESSAGES / 2;
    const int chunk = (16384 + perBank - 1) / perBank;
    for (int bank = 0; bank < 2; ++bank) {
        for (int i = 0; i < perBank; ++i) {
            const int start = i * chunk;
            const int end = std::min(16384, start + chunk);
            Bytes data(image.begin() + bank * 16384 + start, image.begin() + bank * 16384 + end);
            frames.push_back(bank == 0 ? WriteFrame(0xC4, start, data)
                                       : Bank1Frame(0xCC, start, data));
        }
    }
    return frames;
}

Bytes AckFrame(int id) {
    return {0x00, 0x06, 0x00, 0x00, CMD_ACK, static_cast<std::uint8_t>(id & 0xFF), 0x00, 0x00};
}

void LinkFixture::SetUp() {
    g_nMissedHeartbeats = 0;
    ASSERT_NE(m_peer.Listen(), 0);
}

void LinkFixture::TearDown() {
    if (m_pDlg) {
        // DestroyWindow joins the watchdog, so this window can't raise the counter again once it
        // is cleared below.
        m_pDlg->DestroyWindow();
        m_pDlg.reset();
    }
    g_nMissedHeartbeats = 0;
}

void LinkFixture::StartDisplay(const std::string& changes, LinkTiming timing,
                               bool waitForConnection) {
    m_iniPath = m_dir.File("link.ini");
    testing_support::WriteFile(m_iniPath, "[Setup]\nIP=127.0.0.1\nIPPort=" +
                                              std::to_string(m_peer.Port()) + "\n");
    // A key's first line counts: the changes come before the defaults.
    testing_support::WriteFile(m_iniPath, testing_support::ReadFile(m_iniPath) + changes +
                                              "Dst=1\nID=300\nLV=1\nTALLY=1\nDESCRIPTION=0\n");
    AfxSetCommandLine("-f " + m_iniPath);
    m_pDlg = std::make_unique<CUmdDlg>(nullptr, timing);
    ASSERT_TRUE(m_pDlg->Create());
    ASSERT_EQ(m_pDlg->m_strIp, "127.0.0.1");
    if (waitForConnection) {
        ASSERT_TRUE(m_peer.Accept());
    }
}

std::vector<Bytes> LinkFixture::Exchange(const Bytes& frame, std::size_t answers) {
    m_peer.Clear();
    m_peer.Send(frame);
    if (answers == 0) {
        testing_support::SpinFor(std::chrono::milliseconds(30));
        m_peer.Poll();
    } else {
        EXPECT_TRUE(m_peer.WaitFrames(answers));
        // The extra wait lets surplus frames arrive, so a caller that checks the count notices
        // them.
        testing_support::SpinFor(std::chrono::milliseconds(5));
        m_peer.Poll();
    }
    return m_peer.Frames();
}

void LinkFixture::Handshake() {
    const auto answers = Exchange(Frame(CMD_PRIMARY_OK), 2);
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0], AckFrame(300));
    EXPECT_EQ(answers[1], (Bytes{0x00, 0x06, 0x00, 0x00, CMD_IMAGE_REQUEST, 0x2C, 0x00, 0x00}));
}

void LinkFixture::Download() {
    Handshake();
    const auto frames = DownloadFrames(TestImage());
    // Drops the two handshake answers, which would otherwise count towards the 254 awaited.
    m_peer.Clear();
    m_peer.Send(Concat(frames));
    ASSERT_TRUE(m_peer.WaitFrames(frames.size()));
    ASSERT_TRUE(m_pDlg->m_bInitialized);
}
