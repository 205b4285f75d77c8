// Where the router link stands, as the outputs see it.
#pragma once

enum class LinkState {
    WAITING,       // "Connect...": waiting to connect
    CONNECTING,    // a connect request is out, or connected and waiting for the all-clear
    DOWNLOADING,   // the image is asked for; LinkStatus::nDownloaded of 254 messages are in
    LIVE,          // the image is complete and live messages keep it current
    PRIMARY_ERROR, // the gateway reports a primary error
    ERROR,         // "Connect Err": a socket error; a new connect follows
    CLOSED,        // the gateway closed the connection cleanly
};

struct LinkStatus {
    LinkState eState = LinkState::WAITING;
    int nDownloaded = 0; // counted download messages of this connection
    int nUnanswered = 0; // heartbeat periods in a row without an acknowledgement

    bool operator==(const LinkStatus&) const = default;
};
