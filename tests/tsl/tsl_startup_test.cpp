// The application with a [TSL] section: the output starts with the main window, sends what the
// download brought, reports a missing receiver address, and ends with the window.
#include <QDialog>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "app/umd_app.h"
#include "link/protocol.h"
#include "platform/app_env.h"
#include "tests/app/modal_driver.h"
#include "tests/app/window_fixture.h"
#include "tests/linkctl/link_fixture.h"
#include "tests/linkctl/test_peer.h"
#include "tests/support/test_support.h"

namespace {

using namespace std::chrono_literals;

// A UDP socket on loopback that stands in for the TSL display; it owns fd and closes it at the end
// of the scope. port is in host byte order, ready to be written into the settings as text.
struct Receiver {
    int fd = -1;
    int port = 0;
    Receiver() {
        fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        // sin_port was left at zero, so bind picked a free port; getsockname reads that choice
        // back into the same structure.
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~Receiver() { ::close(fd); }
};

// InitInstance runs the window and returns after it closes, so the peer's side of the exchange is
// played inside the driver's callback while the window is open.
TEST(TslStartup, SendsTheMainWindowsCrosspointAfterTheDownloadAndEndsWithTheWindow) {
    testing_support::TempDir dir;
    testing_support::BoxRecorder boxes;
    TestPeer peer;
    ASSERT_NE(peer.Listen(), 0);
    Receiver receiver;
    const std::string ini = dir.File("umd.ini");
    testing_support::WriteFile(
        ini, LoopbackSettings(peer.Port(), "Dst=1\nID=2\nLV=1\nTALLY=1\nDESCRIPTION=0\n\n[TSL]\n"
                                           "Protocol=3.1\nAddress=127.0.0.1:" +
                                               std::to_string(receiver.port) + "\n"));
    AfxSetCommandLine("-f " + ini);

    Bytes got;
    CUmdApp app;
    ModalDriver driver(
        "Tavrin",
        [&](QDialog* w) {
            // A failed Accept skips the exchange but still reaches PressEscape, so the window
            // closes and the test fails on the empty got instead of hanging.
            if (peer.Accept()) {
                peer.Send(Frame(CMD_PRIMARY_OK));
                peer.WaitFrames(2);
                peer.Send(Concat(DownloadFrames(TestImage())));
                // The callback works on the window's own thread, so the socket is polled with
                // MSG_DONTWAIT; a blocking recv would hold up the sender it waits for. Polling
                // ends at the first datagram, so anything sent ahead of the downloaded state would
                // end up in got and fail the comparison.
                testing_support::SpinUntil([&] {
                    std::uint8_t buf[64];
                    const ssize_t n = ::recv(receiver.fd, buf, sizeof buf, MSG_DONTWAIT);
                    if (n > 0) {
                        got.assign(buf, buf + n);
                    }
                    return n > 0;
                });
            }
            PressEscape(w);
        },
        20000);
    EXPECT_EQ(app.InitInstance(), FALSE);
    EXPECT_TRUE(driver.Seen());
    // The test image routes source 5, VTR234, with both lamps lit to destination 1: 3.1 address
    // 0, tallies 1 and 2, brightness 3, the name padded to 16.
    Bytes expected = {0x80, 0x33, 'V', 'T', 'R', '2', '3', '4'};
    // Two header bytes and 16 name characters make 18, so ten spaces follow VTR234. In 0x33 the
    // low bits 0x03 are the two tallies and 0x30 is brightness 3 shifted left by four.
    expected.resize(18, ' ');
    EXPECT_EQ(got, expected);
    EXPECT_TRUE(boxes.Boxes().empty());
    // The command line outlives the test, and the settings file it names goes with the temporary
    // directory, so it is cleared for the tests that follow.
    AfxSetCommandLine(std::string());
}

TEST(TslStartup, ASectionWithoutAReceiverAddressIsReportedOnce) {
    testing_support::TempDir dir;
    testing_support::BoxRecorder boxes;
    const std::string ini = dir.File("umd.ini");
    testing_support::WriteFile(ini, LoopbackSettings(8002, "[TSL]\nProtocol=5.0\n"));
    AfxSetCommandLine("-f " + ini);
    CUmdApp app;
    ModalDriver driver("Tavrin", [&](QDialog* w) {
        // The wait is bounded, so a message that never comes still lets Escape close the window,
        // and the count check below reports it.
        testing_support::SpinUntil([&] { return !boxes.Boxes().empty(); }, 2000ms);
        PressEscape(w);
    });
    EXPECT_EQ(app.InitInstance(), FALSE);
    // ASSERT rather than EXPECT, because the next check indexes the first box.
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_NE(boxes.Boxes()[0].text.find(
                  "[TSL] Address=: not a receiver's host:port; no TSL output is used instead."),
              std::string::npos)
        << boxes.Boxes()[0].text;
    AfxSetCommandLine(std::string());
}

} // namespace
