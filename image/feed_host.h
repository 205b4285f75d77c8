// A source of the router's state other than the gateway link (a broker the hub publishes to),
// and what it feeds: the board that holds the model, and the state of the link it stands for.
// The window is one such host; a test or a hub may be another. Sources include nothing of the
// window.
#pragma once

#include <cstdint>
#include <string>

#include "image/link_status.h"

class CWatchBoard;
struct CrosspointWatch;

class IRouterFeed {
public:
    virtual ~IRouterFeed() = default;
    // The monitored crosspoint moved (the setup dialogs' OK): start over where needed.
    virtual void RestartFeed() = 0;
    // Where the feed comes from, for the status bar in the gateway's place; what it follows,
    // in the bus ID's place (a feed speaks on no bus).
    virtual std::string FeedName() const = 0;
    virtual int FeedPort() const = 0;
    virtual std::string FeedSource() const = 0;
    // A feed that keeps the host's gateway link running beside it (the link is one of its
    // sources, on a board of its own): the host connects as without a feed.
    virtual bool KeepsGateway() const { return false; }
    // Whether the gateway link is what the host shows now (its status texts may show).
    virtual bool ShowsGateway() const { return false; }
};

class IFeedHost {
public:
    virtual ~IFeedHost() = default;
    virtual CWatchBoard& Board() = 0;
    // While a feed is attached the host makes no gateway connection.
    virtual void AttachFeed(IRouterFeed* pFeed) = 0;
    // The feed wrote the board's model: the board's watches read what changed (the main one
    // following the host's crosspoint). Then the read ends: the host shows its crosspoint when
    // the board holds the truth, and the outputs hear what changed.
    virtual void FeedModelChanged() = 0;
    virtual void FeedEndRead() = 0;
    // The feed's state as the link's.
    virtual void FeedState(LinkState eState) = 0;
    // The whole status of a source the feed shows (a gateway link's unanswered heartbeats
    // included); a host that keeps only the state takes that.
    virtual void FeedStatus(const LinkStatus& status) { FeedState(status.eState); }
    // The feed's name changed (another of its sources is shown).
    virtual void FeedRenamed() {}

    // --- The host's own gateway link beside a feed that keeps it ---
    // The board the link writes instead of the host's (nullptr: the host's own again).
    virtual void SetLinkBoard(CWatchBoard* /*pBoard*/) {}
    // Frames the link has received so far, heartbeat answers included.
    virtual std::uint64_t LinkFrames() const { return 0; }
    // The gateway the link dials ("address:port").
    virtual std::string LinkName() const { return {}; }
};
