// One display connection: handshake, image download, live phase (heartbeat answers, status
// polls, demo changes, flood) and the checks of every frame the display sends.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "tools/gateway/flood_stats.h"
#include "tools/gateway/frame_cutter.h"
#include "tools/gateway/gateway_options.h"
#include "tools/gateway/gateway_port.h"
#include "tools/gateway/output_queue.h"
#include "tools/gateway/router_hub.h"

class CGatewaySession {
public:
    using Clock = std::chrono::steady_clock;
    enum class EEnd { Closed, Stop }; // Closed: serve the next display; Stop: end the program

    // Takes ownership of the connected socket fd, made on port. Runs on a thread of its own;
    // the router and its live changes come from the hub.
    CGatewaySession(int fd, const CGatewayOptions& options, CRouterHub& hub, CGatewayPort& port,
                    Clock::time_point tpDeadline);
    ~CGatewaySession();
    CGatewaySession(const CGatewaySession&) = delete;
    CGatewaySession& operator=(const CGatewaySession&) = delete;

    EEnd Run();

    // From the hub, under its lock: a live change of the router to send.
    void Deliver(const std::vector<Frame>& frames);
    // From any thread: look again at the port's state and the hub's stop.
    void Wake();

private:
    // What the display's acknowledgement of a sent frame means to us.
    enum class EAck { Plain, Poll, Flood, Download };
    struct SPending {
        EAck eKind;
        Clock::time_point tpSent;
    };

    void Start();
    bool Receive();
    void OnFrame(const Frame& frame);
    void OnAck(const Frame& frame);
    void OnHeartbeat(const Frame& frame);
    void OnImageRequest(const Frame& frame);
    void OnDataFrame(const Frame& frame);

    void Send(const Frame& frame);
    void SendExpectingAck(const Frame& frame, EAck kind);
    void SendDownload();
    void OnDownloadAck();
    void FinishDownloadSend();
    void SendDescription(int source, const std::string& text);
    void SendPoll();
    void SendDelivered();
    void SendFloodFrame();
    void MaybeStartFlood();
    void FinishFlood();

    void RunTimers(Clock::time_point now);
    int PollTimeoutMs(Clock::time_point now) const;
    void End(EEnd how, bool bReset);

    int m_nFd;
    int m_nWake; // eventfd: a delivery, a port command or a stop
    const CGatewayOptions& m_options;
    CRouterHub& m_hub;
    CGatewayPort& m_port;
    const unsigned m_nGeneration; // the port's, when the connection was made
    Clock::time_point m_tpDeadline;

    std::mutex m_csInbox;
    std::vector<Frame> m_inbox; // live changes delivered, not yet queued for sending

    COutputQueue m_output;
    CFrameCutter m_cutter;
    std::deque<SPending> m_pending; // frames sent that await the display's acknowledgement
    int m_nDisplayId = -1;          // low 8 bits of the display's bus ID, once seen
    bool m_bPrimaryOkSent = false;
    int m_nImageRequests = 0;
    std::deque<Frame> m_downloadQueue; // download messages held back by --download-window
    int m_nDownloadAcks = 0;
    Clock::time_point m_tpImageRequest{};
    bool m_bLive = false;
    bool m_bAwaitStatusReply = false;
    bool m_bPollOutstanding = false;

    // Timers; Clock::time_point::max() when not armed.
    Clock::time_point m_tpPrimaryOk = Clock::time_point::max();
    Clock::time_point m_tpPoll = Clock::time_point::max();
    Clock::time_point m_tpClose = Clock::time_point::max();
    Clock::time_point m_tpReset = Clock::time_point::max();
    Clock::time_point m_tpFlood = Clock::time_point::min(); // --flood-after; min: no wait

    int m_nFloodSent = 0;
    bool m_bFloodDone = false;
    CFloodStats m_flood;

    bool m_bEnded = false;
    EEnd m_eEnd = EEnd::Closed;
    bool m_bReset = false;
    bool m_bDropped = false; // the port was closed: nothing more goes out
};
