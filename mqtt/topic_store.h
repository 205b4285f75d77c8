// What the publisher has for the broker: the latest payload of each topic and whether it has
// gone out. A topic changed many times while the broker is slow or away goes out once, with
// its latest payload: the memory used is one entry per topic, never a queue of history.
#pragma once

#include <deque>
#include <string>
#include <unordered_map>

class CTopicStore {
public:
    // Stores the payload; it waits to go out unless the broker already has exactly this.
    void Set(const std::string& topic, const std::string& payload);
    // The topic goes out again whatever the broker was sent (after a reconnect).
    void MarkDirty(const std::string& topic);
    void MarkAllDirty();
    // The next topic waiting to go out, oldest first; false when none waits.
    bool TakeNext(std::string* pTopic, std::string* pPayload);
    // The topic did not reach the broker: it goes out again.
    void Failed(const std::string& topic) { MarkDirty(topic); }

    std::size_t Topics() const { return m_topics.size(); }
    std::size_t Waiting() const { return m_waiting.size(); }

private:
    struct Entry {
        std::string strPayload;
        bool bDirty = false;
        bool bSent = false; // the payload went out once (the broker may hold it)
    };
    std::unordered_map<std::string, Entry> m_topics;
    std::deque<std::string> m_waiting; // each dirty topic once
};
