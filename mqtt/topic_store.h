// What the publisher has for the broker: the latest payload of each topic and whether it has
// gone out. A topic changed many times while the broker is slow or away goes out once, with
// its latest payload: the memory used is one entry per topic, never a queue of history.
//
// Each topic has a number, given when it is first added and kept for the store's life, so that
// a caller that knows its topics (the router's, in a fixed order) changes them without building
// or looking up their names.
#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class CTopicStore {
public:
    // The topic's number: a new one for a topic not seen before, numbered from 0 up.
    int Add(const std::string& topic);
    // Stores the payload; it waits to go out unless the broker already has exactly this. A
    // number that was never given is ignored.
    void Set(int id, std::string_view payload);
    void Set(const std::string& topic, std::string_view payload) { Set(Add(topic), payload); }
    // The topic goes out again whatever the broker was sent (after a reconnect).
    void MarkDirty(int id);
    void MarkAllDirty();
    // The next topic waiting to go out, oldest first; false when none waits.
    bool TakeNext(int* pId, std::string* pTopic, std::string* pPayload);
    // The topic did not reach the broker: it goes out again.
    void Failed(int id) { MarkDirty(id); }

    std::size_t Topics() const { return m_entries.size(); }
    std::size_t Waiting() const { return m_waiting.size(); }

private:
    struct Entry {
        std::string strTopic;
        std::string strPayload;
        bool bDirty = false;
        bool bSent = false; // the payload went out once (the broker may hold it)
    };
    std::vector<Entry> m_entries;
    std::unordered_map<std::string, int> m_ids;
    std::deque<int> m_waiting; // each dirty topic once
};
