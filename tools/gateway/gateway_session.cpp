#include "tools/gateway/gateway_session.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include "link/frame.h"
#include "link/protocol.h"
#include "tools/gateway/gateway_frames.h"
#include "tools/gateway/gateway_log.h"
#include "tools/gateway/gateway_signals.h"

namespace {

using Clock = CGatewaySession::Clock;

Clock::time_point After(Clock::time_point from, double seconds) {
    return from +
           std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// Header of a frame from the display: payload length = size - 8, reserved bytes zero.
bool HeaderIsSound(const Frame& f) {
    return f.size() >= FRAME_HEADER_SIZE &&
           static_cast<std::size_t>(ReadU16(&f[OFF_PAYLOAD_LENGTH])) == f.size() - 8 &&
           f[OFF_RESERVED] == 0 && f[OFF_RESERVED + 1] == 0;
}

} // namespace

CGatewaySession::CGatewaySession(int fd, const CGatewayOptions& options, CRouterHub& hub,
                                 CGatewayPort& port, Clock::time_point tpDeadline)
    : m_nFd(fd), m_nWake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), m_options(options), m_hub(hub),
      m_port(port), m_nGeneration(port.m_nGeneration.load()), m_tpDeadline(tpDeadline),
      m_output(options.m_bSplit, options.m_bMerge) {
    m_hub.Attach(this);
}

CGatewaySession::~CGatewaySession() {
    m_hub.Detach(this);
    if (m_nWake >= 0)
        ::close(m_nWake);
    if (m_bDropped) {
        // Unread input would turn the close into a reset: a closed port closes cleanly.
        std::uint8_t buffer[4096];
        while (::recv(m_nFd, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
        }
    }
    if (m_bReset) {
        // A linger time of zero makes close() send a reset instead of a clean close.
        const linger noLinger = {1, 0};
        ::setsockopt(m_nFd, SOL_SOCKET, SO_LINGER, &noLinger, sizeof noLinger);
    }
    ::close(m_nFd);
}

void CGatewaySession::Deliver(const std::vector<Frame>& frames) {
    {
        std::lock_guard<std::mutex> lock(m_csInbox);
        m_inbox.insert(m_inbox.end(), frames.begin(), frames.end());
    }
    Wake();
}

void CGatewaySession::Wake() {
    const std::uint64_t one = 1;
    if (m_nWake >= 0 && ::write(m_nWake, &one, sizeof one) < 0) {
        // The counter is far from full; a failed wake only delays by one poll slice.
    }
}

// The live changes delivered so far, once this display's download is out (they came after
// the image it was sent, so they follow it).
void CGatewaySession::SendDelivered() {
    if (!m_bLive)
        return;
    std::vector<Frame> frames;
    {
        std::lock_guard<std::mutex> lock(m_csInbox);
        frames.swap(m_inbox);
    }
    for (const Frame& frame : frames)
        SendExpectingAck(frame, EAck::Plain);
}

CGatewaySession::EEnd CGatewaySession::Run() {
    Start();
    while (!m_bEnded) {
        const Clock::time_point now = Clock::now();
        if (StopRequested() || m_hub.Stopping() || now >= m_tpDeadline) {
            End(EEnd::Stop, false);
            break;
        }
        if (m_port.m_nGeneration.load() != m_nGeneration) {
            PrintLine("port " + std::to_string(m_port.m_nPort) + " closed: dropping a connection");
            m_bDropped = true;
            End(EEnd::Closed, false);
            break;
        }
        // A stalled port neither sends nor reads nor answers: what would go out waits in the
        // queue, as on a path that has gone dark, until the port is restored.
        const bool bStalled = m_port.m_bStalled.load();
        if (!bStalled)
            RunTimers(now);
        SendDelivered();
        if (!bStalled && !m_bEnded && !m_output.Flush(m_nFd)) {
            PrintLine(std::string("connection lost: ") + std::strerror(errno));
            End(EEnd::Closed, false);
        }
        if (m_bEnded)
            break;
        pollfd pfds[2] = {{bStalled ? -1 : m_nFd,
                           static_cast<short>(POLLIN | (m_output.Empty() ? 0 : POLLOUT)), 0},
                          {m_nWake, POLLIN, 0}};
        const int ready = ::poll(pfds, 2, PollTimeoutMs(Clock::now()));
        if (ready > 0 && (pfds[1].revents & POLLIN)) {
            std::uint64_t count = 0;
            if (::read(m_nWake, &count, sizeof count) < 0) {
                // Nothing to clear: another read got it.
            }
        }
        if (ready > 0 && !bStalled && (pfds[0].revents & (POLLIN | POLLHUP | POLLERR)) &&
            !Receive())
            End(EEnd::Closed, false);
    }
    // Whatever is still queued goes out before a clean close, as far as the socket takes it.
    if (!m_bReset && !m_bDropped && !m_port.m_bStalled.load())
        m_output.Flush(m_nFd);
    return m_eEnd;
}

// The primary state comes first; with --primary-error, OK follows after the hold time.
void CGatewaySession::Start() {
    if (m_options.m_bPrimaryError) {
        SendExpectingAck(BuildCommandFrame(CMD_PRIMARY_ERROR), EAck::Plain);
        m_tpPrimaryOk = After(Clock::now(), m_options.m_dPrimaryErrorHold);
    } else {
        SendExpectingAck(BuildCommandFrame(CMD_PRIMARY_OK), EAck::Plain);
        m_bPrimaryOkSent = true;
    }
}

bool CGatewaySession::Receive() {
    std::uint8_t buffer[4096];
    const ssize_t n = ::recv(m_nFd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n == 0) {
        PrintLine("connection closed by the display");
        return false;
    }
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
            return true;
        PrintLine(std::string("connection lost: ") + std::strerror(errno));
        return false;
    }
    m_cutter.Feed(buffer, static_cast<std::size_t>(n));
    Frame frame;
    for (;;) {
        const CFrameCutter::EResult result = m_cutter.Next(frame);
        if (result == CFrameCutter::EResult::None)
            return true;
        if (result == CFrameCutter::EResult::TooLong) {
            PrintFault("frame length field above 262; closing the connection");
            return false;
        }
        OnFrame(frame);
        if (m_bEnded)
            return true;
    }
}

void CGatewaySession::OnFrame(const Frame& frame) {
    if (m_options.m_bVerbose)
        PrintFrame("rx", frame);
    if (!HeaderIsSound(frame)) {
        PrintFault("malformed frame " + Hex(frame.data(), frame.size()));
        return;
    }
    const int id = frame[OFF_BUS_ID];
    if (m_nDisplayId >= 0 && id != m_nDisplayId)
        PrintFault("bus ID changed from " + std::to_string(m_nDisplayId) + " to " +
                   std::to_string(id));
    m_nDisplayId = id;
    // Between the acknowledgement of a poll and its reply only a heartbeat may come.
    const std::uint8_t command = frame[OFF_COMMAND];
    if (m_bAwaitStatusReply && command != CMD_DATA && command != CMD_HEARTBEAT) {
        PrintFault("status poll: no reply after its acknowledgement");
        m_bAwaitStatusReply = false;
    }
    switch (command) {
    case CMD_ACK:
        OnAck(frame);
        break;
    case CMD_HEARTBEAT:
        OnHeartbeat(frame);
        break;
    case CMD_IMAGE_REQUEST:
        OnImageRequest(frame);
        break;
    case CMD_DATA:
        OnDataFrame(frame);
        break;
    default:
        PrintFault("unexpected command " + Hex(&frame[OFF_COMMAND], 1));
        break;
    }
}

void CGatewaySession::OnAck(const Frame& frame) {
    if (frame.size() != ACK_SIZE)
        PrintFault("acknowledgement of " + std::to_string(frame.size()) + " bytes");
    if (m_pending.empty()) {
        PrintFault("acknowledgement with no frame awaiting one");
        return;
    }
    const SPending pending = m_pending.front();
    m_pending.pop_front();
    switch (pending.eKind) {
    case EAck::Plain:
        break;
    case EAck::Poll:
        m_bAwaitStatusReply = true;
        break;
    case EAck::Download:
        OnDownloadAck();
        break;
    case EAck::Flood:
        m_flood.Record(Clock::now() - pending.tpSent);
        if (m_nFloodSent < m_options.m_nLiveFlood)
            SendFloodFrame();
        else
            FinishFlood();
        break;
    }
    if (m_bLive && m_pending.empty() && m_options.m_bVerbose && m_nFloodSent == 0)
        PrintLine("all frames acknowledged");
    MaybeStartFlood();
}

// 00 07 00 01 20 ID 00 00 P, P the primary-error flag (0 or 1).
void CGatewaySession::OnHeartbeat(const Frame& frame) {
    if (frame.size() != HEARTBEAT_SIZE || frame[8] > 1)
        PrintFault("malformed heartbeat " + Hex(frame.data(), frame.size()));
    if (m_options.m_bNoAck)
        return;
    std::uint8_t ack[ACK_SIZE];
    BuildAck(ack, GW_BUS_ID);
    Send(Frame(ack, ack + ACK_SIZE));
}

void CGatewaySession::OnImageRequest(const Frame& frame) {
    if (frame.size() != IMAGE_REQUEST_SIZE)
        PrintFault("image request of " + std::to_string(frame.size()) + " bytes");
    if (!m_bPrimaryOkSent)
        PrintFault("image request before primary OK");
    if (++m_nImageRequests > 1)
        PrintFault("image requested again on the same connection");
    m_tpImageRequest = Clock::now();
    SendDownload();
}

// The display sends one data frame only: the status reply right after the poll's ack.
void CGatewaySession::OnDataFrame(const Frame& frame) {
    if (!m_bAwaitStatusReply) {
        PrintFault("unexpected data frame " + Hex(frame.data(), frame.size()));
        return;
    }
    m_bAwaitStatusReply = false;
    m_bPollOutstanding = false;
    if (frame != ExpectedStatusReply(static_cast<std::uint8_t>(m_nDisplayId)))
        PrintFault("status poll: wrong reply " + Hex(frame.data(), frame.size()));
    else if (m_options.m_bVerbose)
        PrintLine("status poll: answered");
}

void CGatewaySession::Send(const Frame& frame) {
    if (m_options.m_bVerbose)
        PrintFrame("tx", frame);
    m_output.Push(frame);
}

void CGatewaySession::SendExpectingAck(const Frame& frame, EAck kind) {
    m_pending.push_back({kind, Clock::now()});
    Send(frame);
}

// 254 counted messages, the optional oversized frame, then the descriptions; the live phase
// (polls, demo, close/reset timers, flood) starts with them.
void CGatewaySession::SendDownload() {
    const std::size_t window = m_options.m_nDownloadWindow > 0
                                   ? static_cast<std::size_t>(m_options.m_nDownloadWindow)
                                   : static_cast<std::size_t>(DOWNLOAD_MESSAGES);
    m_nDownloadAcks = 0;
    m_downloadQueue.clear();
    std::vector<Frame> download;
    {
        // The image as it is now; every change after it reaches this display as a live one.
        std::lock_guard<std::mutex> lock(m_hub.Mutex());
        download = BuildDownload(m_hub.Router().Data());
        m_hub.Join(this);
    }
    std::size_t sent = 0;
    for (const Frame& frame : download) {
        if (sent++ < window)
            SendExpectingAck(frame, EAck::Download);
        else
            m_downloadQueue.push_back(frame);
    }
    if (m_downloadQueue.empty())
        FinishDownloadSend();
}

// With --download-window, each acknowledgement lets the next held-back message go.
void CGatewaySession::OnDownloadAck() {
    ++m_nDownloadAcks;
    if (!m_downloadQueue.empty()) {
        SendExpectingAck(m_downloadQueue.front(), EAck::Download);
        m_downloadQueue.pop_front();
        if (m_downloadQueue.empty())
            FinishDownloadSend();
    }
    if (m_nDownloadAcks == DOWNLOAD_MESSAGES && m_options.m_nDownloadWindow > 0) {
        const std::chrono::duration<double, std::milli> ms = Clock::now() - m_tpImageRequest;
        char line[80];
        std::snprintf(line, sizeof line, "download: messages=%d ms=%.3f", DOWNLOAD_MESSAGES,
                      ms.count());
        PrintLine(line);
    }
}

void CGatewaySession::FinishDownloadSend() {
    if (m_options.m_bBadLength)
        Send(BuildBadLengthFrame());
    std::unique_lock<std::mutex> lock(m_hub.Mutex());
    for (const auto& [source, text] : m_hub.Router().Descriptions())
        SendDescription(source, text);
    if (m_options.m_bVerbose)
        PrintLine("download sent: 254 messages, 32768 bytes");
    if (m_bLive)
        return;
    m_bLive = true;
    m_hub.GoLive(this);
    lock.unlock();
    const Clock::time_point now = Clock::now();
    if (m_options.m_dPollInterval > 0)
        m_tpPoll = After(now, m_options.m_dPollInterval);
    if (m_options.m_dCloseAfter > 0)
        m_tpClose = After(now, m_options.m_dCloseAfter);
    if (m_options.m_dResetAfter > 0)
        m_tpReset = After(now, m_options.m_dResetAfter);
    if (m_options.m_nLiveFlood > 0 && m_options.m_dFloodAfter > 0)
        m_tpFlood = After(now, m_options.m_dFloodAfter);
}

// Description numbers 1-1024 of bank 0 serve sources 1-1024, bank 1 sources 1025-2048.
void CGatewaySession::SendDescription(int source, const std::string& text) {
    const int bank = source > MAX_SOURCE ? 1 : 0;
    SendExpectingAck(BuildDescription(bank, source - bank * MAX_SOURCE, text), EAck::Plain);
}

void CGatewaySession::SendPoll() {
    if (m_bPollOutstanding)
        PrintFault("status poll: no reply before the next poll");
    m_bPollOutstanding = true;
    m_bAwaitStatusReply = false;
    SendExpectingAck(BuildStatusPoll(), EAck::Poll);
}

// A live write into bytes the display stores but never reads, with a running count.
void CGatewaySession::SendFloodFrame() {
    const int n = m_nFloodSent++;
    // The flood paces itself on this display's acknowledgements: its writes go to this
    // connection alone.
    std::lock_guard<std::mutex> lock(m_hub.Mutex());
    CGatewayRouter& router = m_hub.Router();
    if (m_options.m_bFloodTally) {
        // Sources 1-64 fill the 16 data bytes of a block: each frame moves all of them on.
        const int group = n % TALLY_GROUPS + 1;
        for (int source = 1; source <= 64; ++source)
            router.SetTally(source, group, (n / TALLY_GROUPS + source) % 4);
        const std::size_t block = CGatewayRouter::TallyBlockOffset(1, group);
        SendExpectingAck(BuildImageWrite(TYPE_LIVE_WRITE, TYPE_LIVE_EXT, block,
                                         router.Data() + block, TALLY_BLOCK_SIZE),
                         EAck::Flood);
        return;
    }
    std::uint8_t data[FLOOD_DATA_SIZE] = {};
    for (std::size_t i = 0; i < 4; ++i)
        data[i] = static_cast<std::uint8_t>(n >> (24 - 8 * i));
    router.Write(FLOOD_ADDRESS, data, sizeof data);
    SendExpectingAck(
        BuildImageWrite(TYPE_LIVE_WRITE, TYPE_LIVE_EXT, FLOOD_ADDRESS, data, sizeof data),
        EAck::Flood);
}

// The flood begins once everything sent so far has been acknowledged, so that each of its
// frames is alone in flight.
void CGatewaySession::MaybeStartFlood() {
    if (!m_bLive || m_options.m_nLiveFlood <= 0 || m_nFloodSent > 0 || !m_pending.empty() ||
        Clock::now() < m_tpFlood)
        return;
    m_flood.Start(Clock::now());
    SendFloodFrame();
}

void CGatewaySession::FinishFlood() {
    if (m_bFloodDone)
        return;
    m_bFloodDone = true;
    PrintLine(m_flood.Line(Clock::now()));
    if (m_options.m_bExitAfterFlood)
        End(EEnd::Stop, false);
}

void CGatewaySession::RunTimers(Clock::time_point now) {
    if (now >= m_tpPrimaryOk) {
        m_tpPrimaryOk = Clock::time_point::max();
        SendExpectingAck(BuildCommandFrame(CMD_PRIMARY_OK), EAck::Plain);
        m_bPrimaryOkSent = true;
    }
    if (now >= m_tpPoll) {
        m_tpPoll = After(now, m_options.m_dPollInterval);
        SendPoll();
    }
    if (now >= m_tpClose) {
        PrintLine("closing the connection");
        End(EEnd::Closed, false);
    } else if (now >= m_tpReset) {
        PrintLine("resetting the connection");
        End(EEnd::Closed, true);
    }
    if (m_tpFlood != Clock::time_point::min() && now >= m_tpFlood) {
        m_tpFlood = Clock::time_point::min();
        MaybeStartFlood();
    }
}

int CGatewaySession::PollTimeoutMs(Clock::time_point now) const {
    const Clock::time_point flood =
        m_tpFlood == Clock::time_point::min() ? Clock::time_point::max() : m_tpFlood;
    Clock::time_point next =
        std::min({m_tpPrimaryOk, m_tpPoll, m_tpClose, m_tpReset, flood, m_tpDeadline});
    if (next <= now)
        return 0;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count() + 1;
    return static_cast<int>(std::min<long long>(ms, GW_POLL_SLICE_MS));
}

void CGatewaySession::End(EEnd how, bool bReset) {
    m_bEnded = true;
    m_eEnd = how;
    m_bReset = bReset;
}
