// A source of the router's state other than the gateway link (a broker the hub publishes to),
// and what it feeds: the board that holds the model, and the state of the link it stands for.
// The window is one such host; a test or a hub may be another. Sources include nothing of the
// window.
#pragma once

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
};
