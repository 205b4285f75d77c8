/*
 * Plays the gateway's end of one TCP connection on loopback and builds the frames it sends. Listen
 * opens the port, Accept takes a connection and starts its state afresh, and Poll collects the
 * display's bytes and cuts them into frames, which WaitFrames counts. One connection is held at a
 * time, and sending to it or polling it works on that one. The builders nest: the data frames go
 * through DataFrame to Frame, which alone fills in the length fields.
 */
#include "tests/linkctl/test_peer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include "link/protocol.h"
#include "tests/support/test_support.h"

namespace {
void SetNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }
} // namespace

TestPeer::~TestPeer() {
    Close();
    StopListening();
}

int TestPeer::Listen(int port) {
    m_listen = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    // Lets a test listen again on a port whose earlier connections are still in TIME_WAIT;
    // otherwise bind could fail.
    setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    if (bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(m_listen, 16) != 0) {
        StopListening();
        return 0;
    }
    socklen_t len = sizeof addr;
    // With port 0 the system picks the port, so the real number has to be read back.
    getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    // Accept's retries and the end of the loop in AcceptAndCountPending both need accept to return
    // at once when nobody is waiting.
    SetNonBlocking(m_listen);
    return m_port;
}

void TestPeer::StopListening() {
    if (m_listen >= 0) {
        ::close(m_listen);
        m_listen = -1;
    }
}

bool TestPeer::Accept(std::chrono::milliseconds timeout) {
    Close();
    return testing_support::SpinUntil(
        [this] {
            m_conn = ::accept(m_listen, nullptr, nullptr);
            if (m_conn >= 0) {
                SetNonBlocking(m_conn);
                int one = 1;
                // Small writes leave at once instead of being held back and merged, which
                // SendInPieces relies on.
                setsockopt(m_conn, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                m_bPeerClosed = false;
                // Half a frame left from the last connection would be glued to the front of the
                // new stream and misplace every later length field.
                m_pending.clear();
                m_frames.clear();
                m_heartbeats.clear();
                return true;
            }
            return false;
        },
        timeout);
}

int TestPeer::AcceptAndCountPending() {
    int count = 0;
    for (;;) {
        int fd = ::accept(m_listen, nullptr, nullptr);
        if (fd < 0) {
            return count;
        }
        ::close(fd);
        ++count;
    }
}

void TestPeer::Send(const Bytes& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a connection the display has closed into an error return;
        // a SIGPIPE would end the test process.
        ssize_t n = ::send(m_conn, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The send buffer is full. Polling while waiting takes in the display's answers, so
            // neither side stalls on a full buffer.
            testing_support::SpinFor(std::chrono::milliseconds(1));
            Poll();
        } else {
            return;
        }
    }
}

// The piece size must be above zero or the loop never advances. Ten bytes in pieces of 4 go out as
// 4, 4 and 2.
void TestPeer::SendInPieces(const Bytes& bytes, std::size_t piece) {
    for (std::size_t i = 0; i < bytes.size(); i += piece) {
        const std::size_t n = std::min(piece, bytes.size() - i);
        Send(Bytes(bytes.begin() + static_cast<long>(i), bytes.begin() + static_cast<long>(i + n)));
        // Let the display read each piece on its own.
        testing_support::SpinFor(std::chrono::milliseconds(1));
    }
}

void TestPeer::Close() {
    if (m_conn >= 0) {
        ::close(m_conn);
        m_conn = -1;
    }
}

void TestPeer::Reset() {
    if (m_conn >= 0) {
        // Linger on with a time of zero makes close send RST instead of an orderly FIN.
        linger lin{1, 0};
        setsockopt(m_conn, SOL_SOCKET, SO_LINGER, &lin, sizeof lin);
        ::close(m_conn);
        m_conn = -1;
    }
}

const std::vector<Bytes>& TestPeer::Poll() {
    if (m_conn < 0) {
        return m_frames;
    }
    std::uint8_t buf[4096];
    for (;;) {
        ssize_t n = ::recv(m_conn, buf, sizeof buf, 0);
        if (n > 0) {
            m_pending.insert(m_pending.end(), buf, buf + n);
        } else {
            // Zero means an orderly end of the stream. A negative result, be it no data yet or a
            // reset, leaves the flag alone.
            if (n == 0) {
                m_bPeerClosed = true;
            }
            break;
        }
    }
    while (m_pending.size() >= 2) {
        // The big-endian length field does not count its own two bytes: 00 07 means a frame of 9.
        // An incomplete frame stays in m_pending for the next Poll.
        const std::size_t size = static_cast<std::size_t>(m_pending[0] * 256 + m_pending[1] + 2);
        if (m_pending.size() < size) {
            break;
        }
        Bytes frame(m_pending.begin(), m_pending.begin() + static_cast<long>(size));
        // Byte 4 is the command. Heartbeats arrive at moments the test does not choose, so among
        // the answers they would upset the counts in WaitFrames.
        if (frame.size() >= 5 && frame[4] == CMD_HEARTBEAT) {
            m_heartbeats.push_back(std::move(frame));
        } else {
            m_frames.push_back(std::move(frame));
        }
        m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<long>(size));
    }
    return m_frames;
}

bool TestPeer::WaitFrames(std::size_t n, std::chrono::milliseconds timeout) {
    // The count runs from Accept or the last Clear, so frames already seen count towards n.
    return testing_support::SpinUntil([&] { return Poll().size() >= n; }, timeout);
}

Bytes Frame(std::uint8_t command, const Bytes& payload) {
    const std::size_t size = 8 + payload.size();
    // Without a payload the size is 8 and the frame reads 00 06 00 00, command, 01 00 00.
    Bytes f = {static_cast<std::uint8_t>((size - 2) >> 8), static_cast<std::uint8_t>(size - 2),
               static_cast<std::uint8_t>(payload.size() >> 8),
               static_cast<std::uint8_t>(payload.size()), command, 0x01, 0, 0};
    f.insert(f.end(), payload.begin(), payload.end());
    return f;
}

Bytes DataFrame(std::uint8_t type, const Bytes& body) {
    Bytes payload = {0x00, type, 0x01};
    payload.insert(payload.end(), body.begin(), body.end());
    return Frame(CMD_DATA, payload);
}

Bytes WriteFrame(std::uint8_t type, int address, const Bytes& data) {
    Bytes body = {static_cast<std::uint8_t>(address >> 8), static_cast<std::uint8_t>(address)};
    body.insert(body.end(), data.begin(), data.end());
    return DataFrame(type, body);
}

Bytes Bank1Frame(std::uint8_t type, int address, const Bytes& data) {
    Bytes body = {0x04, 0x01, static_cast<std::uint8_t>(address >> 8),
                  static_cast<std::uint8_t>(address)};
    body.insert(body.end(), data.begin(), data.end());
    return DataFrame(type, body);
}

Bytes DescriptionFrame(int bank, int number, const std::string& text16) {
    Bytes body = {0x1B, 0, 0, 0, 0, static_cast<std::uint8_t>(bank),
                  static_cast<std::uint8_t>(number >> 8), static_cast<std::uint8_t>(number)};
    // Shorter text is filled with zeros and longer text cut, so the frame's length never varies.
    for (std::size_t i = 0; i < 16; ++i) {
        body.push_back(i < text16.size() ? static_cast<std::uint8_t>(text16[i]) : 0);
    }
    return DataFrame(0xCC, body); // 35 bytes, payload length 27
}

Bytes CrosspointFrame(const std::vector<std::pair<int, int>>& records) {
    Bytes body;
    for (auto [dst, src] : records) {
        body.push_back(0);
        body.push_back(static_cast<std::uint8_t>(dst & 0xFF));
        // This byte shares the high bits: destination above, source below. Destination 500 (0x1F4)
        // with source 513 (0x201) gives 00 F4 12 01.
        body.push_back(static_cast<std::uint8_t>(((dst >> 8) << 4) | ((src >> 8) & 0x0F)));
        body.push_back(static_cast<std::uint8_t>(src & 0xFF));
    }
    return DataFrame(0xC9, body);
}

Bytes Concat(const std::vector<Bytes>& frames) {
    Bytes all;
    for (const auto& f : frames) {
        all.insert(all.end(), f.begin(), f.end());
    }
    return all;
}
