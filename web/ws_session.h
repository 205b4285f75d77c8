// One WebSocket client: its displays' states pushed as text messages, at most
// nMaxUnsentBytes queued for it (beyond that it is behind: it gets nothing more until it has
// taken what it was sent, then the latest state in one message), and closed when it stays
// behind, leaves a write outstanding too long, or lets the socket's own queue grow past the
// bound (a client that sends pings and never reads the pongs). What it sends is read one
// message at a time, at most MAX_CLIENT_MESSAGE each; unmasked frames close it.
#pragma once

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <deque>

#include "web/server_core.h"

namespace web {

class CWsSession : public std::enable_shared_from_this<CWsSession> {
public:
    // nOnly: the one display it follows (0: all); nRouter: the router view it follows instead
    // (-1: none).
    CWsSession(CServerCore& core, tcp::socket socket, std::unique_ptr<CSlot> pSlot, int nOnly,
               int nRouter = -1);
    ~CWsSession();
    // head: the upgrade request as received and whatever followed it.
    void Start(std::string head);
    int Only() const { return m_nOnly; }
    int Router() const { return m_nRouter; }
    void Send(const Message& message);
    // Once per heartbeat interval: the heartbeat itself, or the close of a stuck client.
    void Heartbeat(Clock::time_point now, const Message& beat);
    void Close();

private:
    void OnAccepted(const boost::system::error_code& ec);
    void Read();
    void Pump();
    // The bytes the socket has not yet delivered, ours and those of the pongs, against the
    // bound; false (and closed) past it.
    bool CheckQueued();

    CServerCore& m_core;
    boost::beast::websocket::stream<tcp::socket> m_ws;
    std::unique_ptr<CSlot> m_pSlot;
    int m_nOnly;
    int m_nRouter;
    std::string m_head;
    boost::beast::flat_buffer m_in;
    std::deque<Message> m_queue;
    std::int64_t m_nQueued = 0;
    bool m_bOpen = false;
    bool m_bClosed = false;
    bool m_bWriting = false;
    Clock::time_point m_writeSince;
    bool m_bBehind = false;
    Clock::time_point m_behindSince;
};

} // namespace web
