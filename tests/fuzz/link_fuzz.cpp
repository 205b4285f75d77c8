// Feeds arbitrary bytes, cut into arbitrary reads, through a real display window's receive
// path: the socket, the frame assembler and the frame handlers.
//
// Input layout: byte 0 picks the phase (bit 0: live) and the level (bits 1-3) and the
// description mode (bit 4); byte 1 seeds the cut points; the rest is the stream.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QFont>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "ui/link_socket.h"
#include "platform/app_env.h"
#include "platform/msgbox.h"
#include "ui/umd_dlg.h"

namespace {

struct Harness {
    std::unique_ptr<QApplication> app;
    std::unique_ptr<CUmdDlg> dlg;
    int peer = -1;
};

Harness* g_pHarness = nullptr;

void Drain(int fd) {
    std::uint8_t buf[65536];
    while (::recv(fd, buf, sizeof buf, MSG_DONTWAIT) > 0) {
    }
}

bool Setup() {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "tavrin-fuzz-link";
    static char* argv[] = {name, nullptr};
    auto* h = new Harness;
    h->app = std::make_unique<QApplication>(argc, argv);
    SetMessageBoxPresenter([](const std::string&, const std::string&, UINT) { return IDOK; });

    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        return false;
    }
    const std::string ini = "/tmp/tavrin-fuzz-" + std::to_string(::getpid()) + ".ini";
    std::ofstream(ini) << "[Setup]\nIP=127.0.0.1\nIPPort=" << ntohs(addr.sin_port)
                       << "\nDst=1\nID=2\nLV=1\nTALLY=1\nDESCRIPTION=0\n";
    AfxSetCommandLine("-f " + ini);
    h->dlg = std::make_unique<CUmdDlg>(nullptr);
    if (!h->dlg->Create()) {
        return false;
    }
    std::remove(ini.c_str());
    h->dlg->KillTimer(TIMER_CONNECT);
    h->dlg->ConnectNow();
    h->peer = ::accept(listener, nullptr, nullptr);
    ::close(listener);
    if (h->peer < 0) {
        return false;
    }
    // Let the connect complete on the display's side.
    for (int i = 0; i < 50; ++i) {
        QCoreApplication::processEvents();
    }
    g_pHarness = h;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (g_pHarness == nullptr && !Setup()) {
        std::abort();
    }
    if (size < 2) {
        return 0;
    }
    CUmdDlg& dlg = *g_pHarness->dlg;
    if (dlg.m_pSocket == nullptr) {
        return 0;
    }
    dlg.m_bInitialized = data[0] & 1;
    dlg.m_nLevel = (data[0] >> 1) & 7;
    dlg.m_bDescription = (data[0] >> 4) & 1;
    dlg.m_nDst = 1 + (data[0] >> 5);
    dlg.m_nFrameCount = 0;
    dlg.m_nFrameLen = 0;
    dlg.m_nDownloadCount = 0;
    unsigned seed = data[1] | 1u;
    data += 2;
    size -= 2;
    while (size > 0) {
        seed = seed * 1103515245u + 12345u;
        std::size_t piece = 1 + (seed >> 16) % 1024;
        if (piece > size) {
            piece = size;
        }
        if (::send(g_pHarness->peer, data, piece, MSG_NOSIGNAL) != static_cast<ssize_t>(piece)) {
            std::abort();
        }
        data += piece;
        size -= piece;
        // One read per data notification, as the socket would deliver them, until the piece
        // has been taken in.
        int available = 0;
        do {
            dlg.SendMessage(WM_LINK_RECEIVE, 0, 0);
            Drain(g_pHarness->peer);
            if (dlg.m_pSocket == nullptr || ::ioctl(dlg.m_pSocket->GetSocketHandle(), FIONREAD,
                                                    &available) != 0) {
                available = 0;
            }
        } while (available > 0);
    }
    return 0;
}
