// Messages from the broker on their way from the client's thread to the window's thread. It
// holds the latest payload of each topic, never the history: a flood of changes to one topic
// costs one entry, and memory stays bounded by the topics subscribed. A topic whose payload is
// replaced moves to the end, so what is taken is in the order the latest payloads arrived.
#pragma once

#include <list>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

struct MqttInbound {
    std::string strTopic;
    std::string strPayload;
    bool bRetained = false; // delivered from the broker's store at subscription
};

class CMqttInbox {
public:
    // Any thread. True when the inbox was empty: the taker is to be woken.
    bool Put(MqttInbound message);
    // Everything held, in order; the inbox is empty afterwards.
    void Take(std::vector<MqttInbound>* pMessages);
    std::size_t Size();

private:
    std::mutex m_cs;
    std::list<MqttInbound> m_order;
    std::unordered_map<std::string, std::list<MqttInbound>::iterator> m_at;
};
