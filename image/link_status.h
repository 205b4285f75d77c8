// Where the router link stands, as the outputs see it.
#pragma once

#include <string_view>
#include <utility>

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

// Each state's word where outputs name it (the broker's link topic, the metrics, the health
// answer), and back.
inline constexpr std::pair<LinkState, const char*> LINK_STATE_WORDS[] = {
    {LinkState::WAITING, "waiting"},
    {LinkState::CONNECTING, "connecting"},
    {LinkState::DOWNLOADING, "downloading"},
    {LinkState::LIVE, "live"},
    {LinkState::PRIMARY_ERROR, "primary-error"},
    {LinkState::ERROR, "error"},
    {LinkState::CLOSED, "closed"}};

inline const char* LinkStateWord(LinkState eState) {
    for (const auto& [state, word] : LINK_STATE_WORDS) {
        if (state == eState) {
            return word;
        }
    }
    return "unknown";
}

inline bool LinkStateFromWord(std::string_view text, LinkState* pState) {
    for (const auto& [state, word] : LINK_STATE_WORDS) {
        if (text == word) {
            *pState = state;
            return true;
        }
    }
    return false;
}
