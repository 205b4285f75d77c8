// The hub's line in the service manager's listing ("systemctl status"): where the router link
// stands, in the words the outputs use, and the feed that takes the gateway's place when
// [Source] names one. Sent on every change of the board's link state that changes the line; a
// line the manager could not take (its queue full) is sent again a moment later, so that the
// listing never keeps a state the link has left.
#pragma once

#include <functional>
#include <string>

#include "image/watch_board.h"
#include "platform/interval_timer.h"

class CServiceNotify;

// The line for a link state; strSource is the active feed's name, or empty for the gateway.
std::string ServiceStatusText(const LinkStatus& status, bool bLive, const std::string& strSource);

class CServiceStatus : public IWatchConsumer {
public:
    // The name of the feed that takes the gateway's place, or empty.
    using SourceName = std::function<std::string()>;

    CServiceStatus(CServiceNotify& notify, SourceName sourceName);
    ~CServiceStatus() override;
    CServiceStatus(const CServiceStatus&) = delete;
    CServiceStatus& operator=(const CServiceStatus&) = delete;

    // Follows the board's link from now on and reports where it stands now.
    void Attach(CWatchBoard& board);
    void Detach();

    void OnWatchesChanged(const CWatchBoard& /*board*/, std::span<const int> /*changed*/) override {
    }
    void OnLinkChanged(const CWatchBoard& board) override;

private:
    // How soon a line the manager could not take is sent again.
    static constexpr int RETRY_MS = 250;

    // Sends the pending line unless the manager has it already; else tries again later.
    void SendPending();

    CServiceNotify& m_notify;
    SourceName m_sourceName;
    CWatchBoard* m_pBoard = nullptr;
    std::string m_strPending; // the line for the link's state now
    std::string m_strSent;    // the line the manager took last
    CIntervalTimer m_retry;
};
