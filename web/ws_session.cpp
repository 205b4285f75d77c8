#include "web/ws_session.h"

#include <linux/sockios.h>
#include <sys/ioctl.h>

#include <boost/asio/post.hpp>

namespace web {

namespace {

using boost::system::error_code;
namespace websocket = boost::beast::websocket;

} // namespace

CWsSession::CWsSession(CServerCore& core, tcp::socket socket, std::unique_ptr<CSlot> pSlot,
                       int nOnly, int nRouter)
    : m_core(core), m_ws(std::move(socket)), m_pSlot(std::move(pSlot)), m_nOnly(nOnly),
      m_nRouter(nRouter), m_in(static_cast<std::size_t>(MAX_CLIENT_MESSAGE) + 64) {}

CWsSession::~CWsSession() {
    m_core.Queued(-m_nQueued);
}

void CWsSession::Start(std::string head) {
    m_head = std::move(head);
    // The pages have nothing to say: a larger message closes the link.
    m_ws.read_message_max(static_cast<std::size_t>(MAX_CLIENT_MESSAGE));
    m_ws.auto_fragment(false);
    // The handshake must complete in the head's time; afterwards the link keeps its own time
    // (heartbeats and the stuck-client rule), since pages never send anything.
    websocket::stream_base::timeout timeout;
    timeout.handshake_timeout = m_core.m_limits.headerTimeout;
    timeout.idle_timeout = websocket::stream_base::none();
    timeout.keep_alive_pings = false;
    m_ws.set_option(timeout);
    // The handshake's answer says no more about the server than the pages' answers do.
    m_ws.set_option(websocket::stream_base::decorator([](websocket::response_type& response) {
        response.erase(boost::beast::http::field::server);
    }));
    // Each ping is answered by a pong that the library writes itself; one that cannot be
    // delivered holds up further reading, and a queue past the bound closes the link.
    std::weak_ptr<CWsSession> weak = weak_from_this();
    m_ws.control_callback([this, weak](websocket::frame_type, boost::beast::string_view) {
        if (auto self = weak.lock()) {
            asio::post(*m_core.m_pIo, [self] { self->CheckQueued(); });
        }
    });
    m_ws.async_accept(asio::buffer(m_head),
                      [self = shared_from_this()](const error_code& ec) { self->OnAccepted(ec); });
}

void CWsSession::OnAccepted(const error_code& ec) {
    std::string().swap(m_head);
    if (ec || m_bClosed) {
        Close();
        return;
    }
    m_bOpen = true;
    m_ws.text(true);
    m_core.Add(shared_from_this());
    Send(std::make_shared<const std::string>(m_core.Snapshot(m_nOnly, m_nRouter)));
    Read();
}

void CWsSession::Read() {
    m_ws.async_read(m_in, [self = shared_from_this()](const error_code& ec, std::size_t) {
        if (ec || self->m_bClosed) {
            self->Close();
            return;
        }
        self->m_in.consume(self->m_in.size());
        if (self->CheckQueued()) {
            self->Read();
        }
    });
}

bool CWsSession::CheckQueued() {
    if (m_bClosed) {
        return false;
    }
    int nSocket = 0;
    const int fd = m_ws.next_layer().native_handle();
    if (ioctl(fd, SIOCOUTQ, &nSocket) != 0) {
        nSocket = 0;
    }
    if (m_nQueued + nSocket > m_core.m_limits.nMaxUnsentBytes) {
        Close();
        return false;
    }
    return true;
}

void CWsSession::Send(const Message& message) {
    if (m_bClosed || !m_bOpen || m_bBehind) {
        return;
    }
    const auto n = static_cast<std::int64_t>(message->size());
    if (m_nQueued > m_core.m_limits.nMaxUnsentBytes ||
        m_core.m_nQueuedTotal + n > m_core.m_limits.nMaxUnsentTotal) {
        // Not taking what it was sent: it gets the latest state once it has.
        m_bBehind = true;
        m_behindSince = Clock::now();
        return;
    }
    m_queue.push_back(message);
    m_nQueued += n;
    m_core.Queued(n);
    Pump();
}

void CWsSession::Pump() {
    if (m_bWriting || m_queue.empty() || m_bClosed) {
        return;
    }
    m_bWriting = true;
    m_writeSince = Clock::now();
    const Message front = m_queue.front();
    // The handler keeps the message alive: a close may empty the queue during the write.
    m_ws.async_write(asio::buffer(*front), [self = shared_from_this(), front](const error_code& ec,
                                                                              std::size_t) {
        self->m_bWriting = false;
        if (self->m_bClosed) {
            return;
        }
        if (ec) {
            self->Close();
            return;
        }
        const auto n = static_cast<std::int64_t>(self->m_queue.front()->size());
        self->m_queue.pop_front();
        self->m_nQueued -= n;
        self->m_core.Queued(-n);
        if (self->m_bBehind && self->m_nQueued <= self->m_core.m_limits.nMaxUnsentBytes / 2) {
            self->m_bBehind = false;
            self->Send(std::make_shared<const std::string>(
                self->m_core.Snapshot(self->m_nOnly, self->m_nRouter)));
        }
        self->Pump();
    });
}

void CWsSession::Heartbeat(Clock::time_point now, const Message& beat) {
    const auto stuck = m_core.m_limits.stuckTimeout;
    if ((m_bBehind && now - m_behindSince > stuck) || (m_bWriting && now - m_writeSince > stuck)) {
        Close();
        return;
    }
    Send(beat);
}

void CWsSession::Close() {
    if (m_bClosed) {
        return;
    }
    m_bClosed = true;
    error_code ec;
    // No closing handshake: a client worth closing is one that does not read.
    m_ws.next_layer().close(ec);
    m_core.Queued(-m_nQueued);
    m_nQueued = 0;
    m_queue.clear();
    m_pSlot.reset();
    if (m_bOpen) {
        m_core.Remove(this);
    }
}

} // namespace web
