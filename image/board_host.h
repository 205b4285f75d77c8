// A host of a feed that is nothing but a board: the feed writes its model, the board's watches
// follow it, and the state it reports is the board's link state. For a process without the
// window (a bench, a test, a hub that needs no window).
#pragma once

#include "image/feed_host.h"
#include "image/watch_board.h"

class CBoardHost : public IFeedHost {
public:
    CWatchBoard& Board() override { return m_board; }
    const CWatchBoard& Board() const { return m_board; }
    void AttachFeed(IRouterFeed* pFeed) override { m_pFeed = pFeed; }
    void FeedModelChanged() override {
        m_board.SetMainWatch(m_main);
        m_board.ModelChanged();
    }
    void FeedEndRead() override {
        m_board.ModelChanged();
        m_board.EndRead();
    }
    void FeedState(LinkState eState) override {
        m_board.SetLinkStatus(LinkStatus{eState, 0, 0});
    }
    void FeedStatus(const LinkStatus& status) override { m_board.SetLinkStatus(status); }

    // The crosspoint the main watch follows (the window's setup, for a window).
    void SetMain(const CrosspointWatch& watch) { m_main = watch; }
    IRouterFeed* Feed() const { return m_pFeed; }

private:
    CWatchBoard m_board;
    CrosspointWatch m_main{1, 1, 1, false};
    IRouterFeed* m_pFeed = nullptr;
};
