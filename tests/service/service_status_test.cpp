// The hub's status line: the board's link states in words, sent to a listening manager as they
// change, with the feed that takes the gateway's place; a line the manager's full queue refused
// arrives later all the same.
#include <gtest/gtest.h>

#include <string>

#include "app/service_status.h"
#include "platform/service_notify.h"
#include "tests/service/notify_listener.h"
#include "tests/support/test_support.h"

namespace {

using namespace std::chrono_literals;
using testing_support::CNotifyListener;
using testing_support::SpinUntil;
using testing_support::TempDir;

// The number at the end of each status is the count of unanswered heartbeats. One leaves the link
// live with a remark, three make it stale, and none leaves the remark out. An empty source drops
// the "; source" part altogether.
TEST(ServiceStatus, NamesEachLinkStateInWords) {
    struct Case {
        LinkStatus status;
        std::string strSource;
        std::string strText;
    };
    const Case cases[] = {
        {{LinkState::WAITING, 0, 0}, "", "link waiting"},
        {{LinkState::CONNECTING, 0, 0}, "", "link connecting"},
        {{LinkState::DOWNLOADING, 17, 0}, "", "link downloading"},
        {{LinkState::LIVE, 254, 0}, "", "link live"},
        {{LinkState::LIVE, 254, 1}, "", "link live, 1 heartbeat unanswered"},
        {{LinkState::LIVE, 254, 3}, "", "link live, stale, 3 heartbeats unanswered"},
        {{LinkState::PRIMARY_ERROR, 254, 0}, "", "link primary-error"},
        {{LinkState::ERROR, 0, 0}, "", "link error"},
        {{LinkState::CLOSED, 0, 0}, "", "link closed"},
        {{LinkState::LIVE, 0, 0}, "MQTT: broker.studio", "link live; source MQTT: broker.studio"},
    };
    for (const Case& c : cases) {
        // The flag comes from the status through CLinkLiveness, so the table also pins where a
        // live link turns stale.
        const bool bLive = CLinkLiveness::IsLive(c.status);
        EXPECT_EQ(ServiceStatusText(c.status, bLive, c.strSource), c.strText);
    }
}

TEST(ServiceStatus, FollowsTheBoardUntilDetached) {
    TempDir dir;
    CNotifyListener manager(dir.File("notify"));
    ASSERT_TRUE(manager.Bound());
    ServiceNotifyConfig config;
    config.strSocket = manager.Address();
    CServiceNotify notify(config);
    std::string source;
    // The board outlives the status line that watches it.
    CWatchBoard board;
    // The lambda holds a reference to source, so source must be declared before the status line
    // and outlive it, as notify must.
    CServiceStatus status(notify, [&source] { return source; });

    status.Attach(board);
    // Attaching sends the board's present state at once, without waiting for a change.
    EXPECT_EQ(manager.Receive(), "STATUS=link waiting");
    board.SetLinkStatus({LinkState::CONNECTING, 0, 0});
    board.SetLinkStatus({LinkState::DOWNLOADING, 1, 0});
    // The first two changes are still unread here, yet their lines must come without a source:
    // each text is made when the state changes, not when the manager reads it.
    source = "MQTT: 127.0.0.1";
    board.SetLinkStatus({LinkState::LIVE, 254, 0});
    EXPECT_EQ(manager.Receive(), "STATUS=link connecting");
    EXPECT_EQ(manager.Receive(), "STATUS=link downloading");
    EXPECT_EQ(manager.Receive(), "STATUS=link live; source MQTT: 127.0.0.1");

    status.Detach();
    board.SetLinkStatus({LinkState::ERROR, 0, 0});
    // Silence can only be shown by waiting a while; an empty string means that nothing came.
    EXPECT_EQ(manager.Receive(50ms), "");
}

TEST(ServiceStatus, ALineTheManagerRefusedIsSentAgain) {
    TempDir dir;
    CNotifyListener manager(dir.File("notify"));
    ASSERT_TRUE(manager.Bound());
    ServiceNotifyConfig config;
    config.strSocket = manager.Address();
    CServiceNotify notify(config);
    CWatchBoard board;
    // A null source function is allowed, and its lines carry the link state alone.
    CServiceStatus status(notify, nullptr);
    status.Attach(board);
    EXPECT_EQ(manager.Receive(), "STATUS=link waiting");

    // A manager that is behind: its queue takes no more.
    int nQueued = 0;
    // Send returns false once the queue is full. The cap keeps the loop from running on if that
    // never happens.
    while (nQueued < 100000 && notify.Send("X")) {
        ++nQueued;
    }
    // At the cap the queue was never full, so nothing below would show a refused line.
    ASSERT_LT(nQueued, 100000);
    board.SetLinkStatus({LinkState::LIVE, 254, 0});
    // Only the fillers come out: the live line met a full queue and is not among them.
    EXPECT_EQ(manager.Drain().size(), static_cast<std::size_t>(nQueued));

    std::string line;
    // The board does not change again, so the line must be sent anew without a fresh change to
    // prompt it. Receive takes a line off the queue, hence the assignment inside the condition:
    // the poll that finds the line also keeps it.
    EXPECT_TRUE(SpinUntil([&] { return !(line = manager.Receive(0ms)).empty(); }, 2000ms));
    EXPECT_EQ(line, "STATUS=link live");
}

} // namespace
