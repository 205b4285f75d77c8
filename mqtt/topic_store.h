// What the publisher has for the broker: the latest payload of each topic and whether it has
// gone out. A topic changed many times while the broker is slow or away goes out once, with
// its latest payload: the memory used is one entry per topic, never a queue of history.
//
// Each topic has a number, given when it is first added and kept for the store's life, so that
// a caller that knows its topics (the router's, in a fixed order) changes them without building
// or looking up their names.
//
// One topic may be the store's herald (the hub's link): it vouches for the others, so it never
// overtakes a state it vouches for. While it says "live" it goes out only when nothing else
// waits; while it says "not live" it goes out before everything that waits. MQTT delivers one
// client's messages in the order they were sent, so a subscriber sees the same order: never
// "live" ahead of the states it covers, and "not live" ahead of anything that follows a loss.
//
// A held store sends its herald only: a hub changes no other retained topic before it knows
// the router's state.
//
// Urgent topics (the hub's displays: a handful, each with its own live flag) never wait behind
// the others: after a download or a reconnect the whole router (some 18,000 topics) waits to
// go out, which takes seconds on a busy machine, and a display's new source must not sit
// behind it while the broker still says the old one is live.
//
// With a pace, a topic that went out less than the pace ago rests until the pace has passed,
// and then goes out once with its latest payload: a router that changes the same tallies
// thousands of times a second costs the broker and its subscribers one message per topic per
// pace, not one per change. A topic that changes now and then goes out at once. The herald
// never rests, and while it says "live" it still waits for every resting topic.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <queue>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class CTopicStore {
public:
    using Clock = std::chrono::steady_clock;

    // The topic's number: a new one for a topic not seen before, numbered from 0 up.
    int Add(const std::string& topic);
    // Stores the payload; it waits to go out unless the broker already has exactly this. A
    // number that was never given is ignored.
    void Set(int id, std::string_view payload);
    void Set(const std::string& topic, std::string_view payload) { Set(Add(topic), payload); }
    // The topic goes out again whatever the broker was sent (after a reconnect, a download);
    // a topic never set stays silent (an empty message would clear it).
    void MarkDirty(int id);
    void MarkAllDirty();
    // The next topic waiting to go out (the herald as described above, then the oldest
    // first); false when none may go.
    bool TakeNext(int* pId, std::string* pTopic, std::string* pPayload,
                  Clock::time_point now = Clock::now());
    // How long until a resting topic may go out (0: one may now); -1 when none rests.
    std::chrono::milliseconds UntilRested(Clock::time_point now = Clock::now()) const;
    // The least time between two publications of one topic (zero: no pace, the default).
    void SetPace(std::chrono::milliseconds pace) { m_pace = pace; }
    // The topic did not reach the broker: it goes out again.
    void Failed(int id) { MarkDirty(id); }

    // The topic goes out ahead of every other waiting topic but a herald that is not live.
    void SetUrgent(int id);
    // The herald, and whether it now says "live" (goes out last) or not (goes out first).
    void SetHerald(int id) { m_nHerald = id; }
    void SetHeraldLive(bool bLive) { m_bHeraldLive = bLive; }
    // While held only the herald goes out; the rest waits.
    void Hold(bool bHold) { m_bHeld = bHold; }
    bool Held() const { return m_bHeld; }

    std::size_t Topics() const { return m_entries.size(); }
    // Topics waiting, the herald included; and whether any of them may go now.
    std::size_t Waiting() const {
        return m_urgent.size() + m_waiting.size() + m_resting.size() + (HeraldWaits() ? 1 : 0);
    }
    bool Ready() const {
        return (HeraldWaits() && (!m_bHeraldLive || m_bHeld || OthersEmpty())) ||
               (!m_bHeld && !LanesEmpty());
    }
    const std::string& TopicOf(int id) const { return m_entries[std::size_t(id)].strTopic; }

private:
    struct Entry {
        std::string strTopic;
        std::string strPayload;
        bool bDirty = false;
        bool bSent = false; // the payload went out once (the broker may hold it)
        bool bSet = false;  // a payload was ever set
        bool bUrgent = false;
        bool bResting = false; // dirty, and waits for the pace to pass
        bool bTaken = false;   // went out at least once, at tTaken
        Clock::time_point tTaken;
    };
    bool LanesEmpty() const { return m_urgent.empty() && m_waiting.empty(); }
    bool OthersEmpty() const { return LanesEmpty() && m_resting.empty(); }
    bool HeraldWaits() const { return m_nHerald >= 0 && m_entries[std::size_t(m_nHerald)].bDirty; }
    void Queue(int id);
    // Resting topics whose pace has passed join their lane.
    void Wake(Clock::time_point now);

    std::vector<Entry> m_entries;
    std::unordered_map<std::string, int> m_ids;
    std::deque<int> m_urgent;  // each dirty urgent topic once
    std::deque<int> m_waiting; // each other dirty topic once, the herald never
    // Dirty topics that went out less than the pace ago, soonest due first.
    using Due = std::pair<Clock::time_point, int>;
    std::priority_queue<Due, std::vector<Due>, std::greater<Due>> m_resting;
    std::chrono::milliseconds m_pace{0};
    int m_nHerald = -1;
    bool m_bHeraldLive = false;
    bool m_bHeld = false;
};
