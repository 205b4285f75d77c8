// One HTTP connection: a request head at a time (at most MAX_HEADER_BYTES buffered, blank
// lines before it included), its answer written before the next head is read (so pipelined
// requests wait in the client's socket, not here), and the hand-over of an upgrade to a
// WebSocket client.
#pragma once

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <optional>

#include "web/server_core.h"

namespace web {

namespace beast = boost::beast;
namespace http = beast::http;

class CHttpSession : public std::enable_shared_from_this<CHttpSession> {
public:
    CHttpSession(CServerCore& core, tcp::socket socket, std::unique_ptr<CSlot> pSlot);
    ~CHttpSession();
    void Start();

private:
    enum class EPhase { HEAD, IDLE, WRITING, LINGER, DONE };
    using Request = http::request<http::empty_body>;

    void Read();
    void OnRead(const boost::system::error_code& ec, std::size_t n);
    void Parse();
    void Handle();
    void Answer(const Request& request);
    void Upgrade(const Request& request, int nOnly, int nRouter);
    // Writes status with headers and body; bClose ends the connection after it.
    void Write(int status, const char* pszReason, const std::string* pBody, const char* pszType,
               bool bHead, bool bClose, const char* pszExtra = nullptr);
    void Fail(int status, const char* pszReason, const char* pszExtra = nullptr);
    void OnWritten(const boost::system::error_code& ec);
    void NextRequest();
    void Linger();
    void Close();
    void Arm(std::chrono::milliseconds timeout);
    void OnTimeout();
    void Hold(std::int64_t n);

    CServerCore& m_core;
    tcp::socket m_socket;
    std::unique_ptr<CSlot> m_pSlot;
    asio::steady_timer m_timer;
    beast::flat_buffer m_buffer;
    std::optional<http::request_parser<http::empty_body>> m_parser;
    EPhase m_ePhase = EPhase::HEAD;
    bool m_bCloseAfter = false;
    bool m_bStarted = false; // a byte of this head has arrived
    int m_nHeadBytes = 0;    // consumed of this head, blank lines before it included
    std::string m_head;      // the head as received (handed to an upgrade)
    std::string m_answer;    // the status line and headers being written
    const std::string* m_pBody = nullptr;
    std::string m_errorBody;
    std::string m_body; // an answer made for this request (metrics, health, a QR code)
    std::int64_t m_nHeld = 0;
    std::int64_t m_nDiscarded = 0;
    char m_scratch[4096];
};

} // namespace web
