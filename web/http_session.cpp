/*
 * Runs one HTTP connection as a chain of asynchronous steps: Read fills m_buffer, Parse feeds the
 * parser and collects m_head, Handle checks the finished head, and Answer or Fail ends in Write.
 * OnWritten then goes on to NextRequest, or to Linger and Close, while Upgrade hands socket, slot
 * and received bytes to a CWsSession. The phase m_ePhase tells the one timer what running out
 * means and tells late handlers that the session is over. Pending handlers hold a shared pointer,
 * which keeps the session alive between steps.
 */
#include "web/http_session.h"

#include <array>
#include <boost/asio/write.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include "web/qr_svg.h"
#include "web/ws_session.h"

namespace web {

namespace {

using boost::system::error_code;

// Headers of every answer: nothing is fetched from elsewhere, nothing is cached for long.
constexpr const char* COMMON_HEADERS = "Cache-Control: no-cache\r\n"
                                       "X-Content-Type-Options: nosniff\r\n"
                                       "Referrer-Policy: no-referrer\r\n"
                                       "Content-Security-Policy: default-src 'self'; "
                                       "connect-src 'self'\r\n";

// Without a query or fragment find_first_of gives npos, and substr then returns the whole target:
// "/router?level=2" becomes "/router", "/umd/3" stays as it is.
std::string_view PathOf(std::string_view target) {
    return target.substr(0, target.find_first_of("?#"));
}

// The display of a QR code's path ("/qr/3.svg" -> 3); 0 when it names none.
int QrNumber(std::string_view path, int max) {
    constexpr std::string_view SUFFIX = ".svg";
    if (path.size() <= SUFFIX.size() || path.substr(path.size() - SUFFIX.size()) != SUFFIX) {
        return 0;
    }
    return PathNumber(path.substr(0, path.size() - SUFFIX.size()), "/qr/", max);
}

} // namespace

// The buffer's maximum size is the head limit; prepare throws beyond it, so Read must ask for no
// more than the room left.
CHttpSession::CHttpSession(CServerCore& core, tcp::socket socket, std::unique_ptr<CSlot> pSlot)
    : m_core(core), m_socket(std::move(socket)), m_pSlot(std::move(pSlot)), m_timer(*core.m_pIo),
      m_buffer(static_cast<std::size_t>(core.m_limits.nMaxHeaderBytes)) {}

// Gives back to the core whatever this session still has counted, which brings its own count to
// zero.
CHttpSession::~CHttpSession() {
    Hold(-m_nHeld);
}

// Moves the session's count and the core's total together. Call it with plus for bytes that enter
// m_buffer and with minus for bytes that leave it, or the total drifts.
void CHttpSession::Hold(std::int64_t n) {
    m_nHeld += n;
    m_core.Held(n);
}

// The session must already be owned by a shared_ptr, since Arm and Read call shared_from_this.
void CHttpSession::Start() {
    m_parser.emplace();
    m_parser->header_limit(static_cast<std::uint32_t>(m_core.m_limits.nMaxHeaderBytes));
    // A connection that says nothing is answered 408 like a head that stops half-way.
    Arm(m_core.m_limits.headerTimeout);
    Read();
}

// Setting a new expiry cancels the pending wait, whose handler then gets an error and does
// nothing. So arming replaces the earlier deadline and does not add a second one.
void CHttpSession::Arm(std::chrono::milliseconds timeout) {
    m_timer.expires_after(timeout);
    m_timer.async_wait([self = shared_from_this()](const error_code& ec) {
        if (!ec) {
            self->OnTimeout();
        }
    });
}

void CHttpSession::OnTimeout() {
    switch (m_ePhase) {
    case EPhase::HEAD:
        Fail(408, "Request Timeout");
        break;
    case EPhase::IDLE:
    case EPhase::WRITING: // a client that does not take its answer
    case EPhase::LINGER:
        Close();
        break;
    case EPhase::DONE:
        break;
    }
}

// Reads no more than the head may still take: what the client sends beyond it stays in its
// socket, never here.
void CHttpSession::Read() {
    // Counts both the bytes already consumed and those still waiting in the buffer: with a limit
    // of 8192, 2 blank bytes consumed and 8000 buffered, 190 may still be read.
    const std::size_t room = static_cast<std::size_t>(m_core.m_limits.nMaxHeaderBytes) -
                             static_cast<std::size_t>(m_nHeadBytes) - m_buffer.size();
    // A read into an empty buffer would complete at once with 0 bytes and lead straight back here,
    // so a full head is answered instead.
    if (room == 0) {
        Fail(431, "Request Header Fields Too Large");
        return;
    }
    m_socket.async_read_some(
        m_buffer.prepare(room),
        [self = shared_from_this()](const error_code& ec, std::size_t n) { self->OnRead(ec, n); });
}

void CHttpSession::OnRead(const error_code& ec, std::size_t n) {
    // Closing the socket completes a pending read with an error; by then the session is over and
    // there is nothing left to do.
    if (m_ePhase == EPhase::DONE) {
        return;
    }
    if (ec) {
        Close();
        return;
    }
    m_buffer.commit(n);
    Hold(static_cast<std::int64_t>(n));
    // From here on a timeout is a head that stopped half-way (408), not an idle connection to be
    // closed silently.
    if (m_ePhase == EPhase::IDLE) {
        m_ePhase = EPhase::HEAD;
    }
    Parse();
}

void CHttpSession::Parse() {
    // The deadline runs from the first byte of the head and is not renewed by later ones, so a
    // client sending a byte at a time gains no extra time.
    if (!m_bStarted && m_buffer.size() > 0) {
        m_bStarted = true;
        Arm(m_core.m_limits.headerTimeout);
    }
    // Blank lines before a request line are allowed, and count against the head's limit.
    const auto* p = static_cast<const char*>(m_buffer.data().data());
    std::size_t blanks = 0;
    // Skipped only while m_head is empty: after that a CR or LF is part of the head and belongs to
    // the parser. "\r\nGET" gives 2 blanks.
    while (m_head.empty() && blanks < m_buffer.size() && (p[blanks] == '\r' || p[blanks] == '\n')) {
        ++blanks;
    }
    m_buffer.consume(blanks);
    Hold(-static_cast<std::int64_t>(blanks));
    m_nHeadBytes += static_cast<int>(blanks);
    if (m_buffer.size() == 0) {
        Read();
        return;
    }
    error_code ec;
    // The parser may take fewer bytes than it is given. The rest stays in m_buffer and is offered
    // again together with what the next read adds.
    const std::size_t used = m_parser->put(m_buffer.data(), ec);
    // Copied before consume, which drops these bytes from the buffer; Upgrade needs the head
    // exactly as it was received.
    m_head.append(static_cast<const char*>(m_buffer.data().data()), used);
    m_buffer.consume(used);
    Hold(-static_cast<std::int64_t>(used));
    m_nHeadBytes += static_cast<int>(used);
    // Not a failure: the head is still incomplete.
    if (ec == http::error::need_more) {
        Read();
    } else if (ec == http::error::header_limit) {
        Fail(431, "Request Header Fields Too Large");
    } else if (ec == http::error::body_limit) {
        Fail(413, "Content Too Large");
    } else if (ec) {
        Fail(400, "Bad Request");
    } else if (m_parser->is_header_done()) {
        Handle();
    } else {
        Read();
    }
}

// Each check that fails answers and returns, so a request gets a single answer. The order decides
// which: a POST with a body gets 405, not 413.
void CHttpSession::Handle() {
    const Request& request = m_parser->get();
    const auto method = request.method();
    if (method != http::verb::get && method != http::verb::head) {
        Fail(405, "Method Not Allowed", "Allow: GET, HEAD\r\n");
        return;
    }
    // The pages take nothing from a client: a body would have to be read or refused.
    const auto length = m_parser->content_length();
    // "Content-Length: 0" passes, since there is no body to read.
    if ((length && *length > 0) || m_parser->chunked()) {
        Fail(413, "Content Too Large");
        return;
    }
    // Two Host fields name two sites: which one the client meant cannot be told.
    if (request.count(http::field::host) > 1) {
        Fail(400, "Bad Request");
        return;
    }
    error_code ec;
    const auto local = m_socket.local_endpoint(ec);
    const auto host = request.find(http::field::host);
    // The order matters: host may be dereferenced only after the test against end().
    if (ec || host == request.end() ||
        !m_core.m_access.HostAllowed(std::string_view(host->value().data(), host->value().size()),
                                     AddressText(local.address()))) {
        Fail(403, "Forbidden");
        return;
    }
    const std::string_view path =
        PathOf(std::string_view(request.target().data(), request.target().size()));
    const std::string_view target(request.target().data(), request.target().size());
    // An upgrade on a path that is no WebSocket address falls through to Answer and is treated as
    // a plain request.
    if (boost::beast::websocket::is_upgrade(request)) {
        const int nOnly = PathNumber(path, "/ws/", m_core.Displays());
        if (path == "/ws" || nOnly > 0 || path == "/ws/router") {
            const auto origin = request.find(http::field::origin);
            const std::string_view originText =
                origin == request.end()
                    ? std::string_view()
                    : std::string_view(origin->value().data(), origin->value().size());
            if (!m_core.m_access.OriginAllowed(
                    originText, std::string_view(host->value().data(), host->value().size()))) {
                Fail(403, "Forbidden");
                return;
            }
            // -1 stands for a link that is not a router view; RouterView's negative result is
            // answered 503 and never reaches Upgrade.
            int nRouter = -1;
            if (path == "/ws/router") {
                int nLevel = 1;
                int nGroup = 1;
                if (!RouterQuery(target, &nLevel, &nGroup)) {
                    Fail(400, "Bad Request");
                    return;
                }
                nRouter = m_core.RouterView(nLevel, nGroup);
                if (nRouter < 0) {
                    Fail(503, "Service Unavailable");
                    return;
                }
            }
            Upgrade(request, nOnly, nRouter);
            return;
        }
    }
    Answer(request);
}

// Write keeps a pointer to the body until it is sent, so a body must be one of the core's pages or
// a member (m_body, m_errorBody), never a local string.
void CHttpSession::Answer(const Request& request) {
    const std::string_view path =
        PathOf(std::string_view(request.target().data(), request.target().size()));
    const bool bHead = request.method() == http::verb::head;
    const bool bClose = !request.keep_alive();
    const CPageFiles& pages = m_core.m_pages;
    constexpr const char* HTML = "text/html; charset=utf-8";
    constexpr const char* TEXT = "text/plain; charset=utf-8";
    if (path == "/") {
        Write(200, "OK", &pages.index, HTML, bHead, bClose);
    } else if (PathNumber(path, "/umd/", m_core.Displays()) > 0) {
        Write(200, "OK", &pages.umd, HTML, bHead, bClose);
    } else if (path == "/router") {
        int nLevel = 1;
        int nGroup = 1;
        // The page is the same for all queries, but a bad one is refused here, before the page
        // opens its link.
        if (RouterQuery(std::string_view(request.target().data(), request.target().size()), &nLevel,
                        &nGroup)) {
            Write(200, "OK", &pages.router, HTML, bHead, bClose);
        } else {
            m_body = "400 Bad Request: level and group are numbers from 1 to 8\n";
            Write(400, "Bad Request", &m_body, TEXT, bHead, bClose);
        }
    } else if (const int nQr = QrNumber(path, m_core.Displays()); nQr > 0) {
        // The address of the display's page as this browser reached the server: the Host it
        // sent (checked above) names the machine in a form the browser could use.
        const auto host = request.find(http::field::host);
        m_body = QrSvg("http://" + std::string(host->value().data(), host->value().size()) +
                       "/umd/" + std::to_string(nQr));
        if (m_body.empty()) {
            m_body = "404 Not Found\n";
            Write(404, "Not Found", &m_body, TEXT, bHead, bClose);
        } else {
            Write(200, "OK", &m_body, "image/svg+xml", bHead, bClose);
        }
    } else if (path == "/metrics") {
        m_body = m_core.MetricsNow();
        Write(200, "OK", &m_body, "text/plain; version=0.0.4; charset=utf-8", bHead, bClose);
    } else if (path == "/healthz") {
        m_body = m_core.HealthText();
        // The text is sent either way; the status alone tells a probe whether the server is live.
        if (m_core.Live()) {
            Write(200, "OK", &m_body, TEXT, bHead, bClose);
        } else {
            Write(503, "Service Unavailable", &m_body, TEXT, bHead, bClose);
        }
    } else if (path == "/tally.css") {
        Write(200, "OK", &pages.css, "text/css; charset=utf-8", bHead, bClose);
    } else if (path == "/tally.js") {
        Write(200, "OK", &pages.js, "text/javascript; charset=utf-8", bHead, bClose);
    } else {
        m_errorBody = "404 Not Found\n";
        Write(404, "Not Found", &m_errorBody, TEXT, bHead, bClose);
    }
}

// Closes the connection after the answer, because what follows a refused head may be the rest of
// it or a body, not a new request. pszExtra must bring its own line end, as in "Allow: GET,
// HEAD\r\n".
void CHttpSession::Fail(int status, const char* pszReason, const char* pszExtra) {
    m_errorBody = std::to_string(status) + " " + pszReason + "\n";
    Write(status, pszReason, &m_errorBody, "text/plain; charset=utf-8", false, true, pszExtra);
}

void CHttpSession::Write(int status, const char* pszReason, const std::string* pBody,
                         const char* pszType, bool bHead, bool bClose, const char* pszExtra) {
    m_ePhase = EPhase::WRITING;
    m_bCloseAfter = bClose;
    // The length is the body's even for HEAD, which sends none of it: a page of 1200 bytes is
    // announced as 1200 and followed by nothing.
    m_answer =
        "HTTP/1.1 " + std::to_string(status) + " " + pszReason + "\r\nContent-Type: " + pszType +
        "\r\nContent-Length: " + std::to_string(pBody->size()) + "\r\n" + COMMON_HEADERS +
        (pszExtra != nullptr ? pszExtra : "") + (bClose ? "Connection: close\r\n" : "") + "\r\n";
    m_pBody = bHead ? nullptr : pBody;
    // The answer is the pages' own text: a client that does not take it is closed after the
    // idle time, and nothing more is read from it meanwhile.
    Arm(m_core.m_limits.idleTimeout);
    // These buffers only point at m_answer and the body, so neither may change before OnWritten
    // runs.
    std::array<asio::const_buffer, 2> buffers = {
        asio::buffer(m_answer), m_pBody != nullptr ? asio::buffer(*m_pBody) : asio::const_buffer()};
    asio::async_write(
        m_socket, buffers,
        [self = shared_from_this()](const error_code& ec, std::size_t) { self->OnWritten(ec); });
}

void CHttpSession::OnWritten(const error_code& ec) {
    if (m_ePhase == EPhase::DONE) {
        return;
    }
    if (ec) {
        Close();
        return;
    }
    if (m_bCloseAfter) {
        Linger();
        return;
    }
    NextRequest();
}

// A parser reads a single message, so the next head gets a new one with its limit set again.
// m_buffer is left alone: it may already hold the next request.
void CHttpSession::NextRequest() {
    m_bStarted = false;
    m_nHeadBytes = 0;
    m_head.clear();
    m_parser.emplace();
    m_parser->header_limit(static_cast<std::uint32_t>(m_core.m_limits.nMaxHeaderBytes));
    m_ePhase = EPhase::IDLE;
    Arm(m_core.m_limits.idleTimeout);
    if (m_buffer.size() > 0) {
        // OnRead normally makes this change of phase, but no read happens here. Parse then
        // replaces the idle deadline with the head's.
        m_ePhase = EPhase::HEAD;
        Parse(); // the next pipelined request, already here
    } else {
        Read();
    }
}

// After an answer that ends the connection: no more sending, and what the client still sends
// (a body we refused) is read and thrown away for a short while, so that closing does not
// reset the connection before the client has read the answer.
void CHttpSession::Linger() {
    // Runs again after each chunk. That renews the grace time, so the total in m_nDiscarded is
    // what bounds a client that keeps sending.
    m_ePhase = EPhase::LINGER;
    error_code ec;
    m_socket.shutdown(tcp::socket::shutdown_send, ec);
    Hold(-static_cast<std::int64_t>(m_buffer.size()));
    m_buffer.consume(m_buffer.size());
    Arm(m_core.m_limits.closeGrace);
    m_socket.async_read_some(asio::buffer(m_scratch),
                             [self = shared_from_this()](const error_code& e, std::size_t n) {
                                 if (self->m_ePhase != EPhase::LINGER) {
                                     return;
                                 }
                                 self->m_nDiscarded += static_cast<std::int64_t>(n);
                                 if (e || self->m_nDiscarded > MAX_DISCARD_BYTES) {
                                     self->Close();
                                 } else {
                                     self->Linger();
                                 }
                             });
}

// May be called more than once; the first call does the work. The slot is freed here rather than
// in the destructor, which has to wait until the last pending handler lets go of the session.
void CHttpSession::Close() {
    if (m_ePhase == EPhase::DONE) {
        return;
    }
    m_ePhase = EPhase::DONE;
    error_code ec;
    m_timer.cancel();
    m_socket.close(ec);
    m_pSlot.reset();
}

void CHttpSession::Upgrade(const Request& request, int nOnly, int nRouter) {
    (void)request;
    // Set before the socket is moved away, so that a late timeout finds nothing to do.
    m_ePhase = EPhase::DONE;
    m_timer.cancel();
    // The WebSocket side reads the head again, and gets any bytes that followed it.
    std::string bytes = std::move(m_head);
    // Head first, then the rest, in the order received: the new session parses them as if it had
    // read them from the socket itself.
    bytes.append(static_cast<const char*>(m_buffer.data().data()), m_buffer.size());
    Hold(-static_cast<std::int64_t>(m_buffer.size()));
    m_buffer.consume(m_buffer.size());
    // The slot moves along with the socket instead of being released, so the connection keeps its
    // place throughout the change.
    auto pClient = std::make_shared<CWsSession>(m_core, std::move(m_socket), std::move(m_pSlot),
                                                nOnly, nRouter);
    pClient->Start(std::move(bytes));
}

} // namespace web
