/*
 * A list keeps arrival order and a map finds each topic's node; both change together under one
 * mutex.
 */
#include "mqtt/mqtt_inbox.h"

bool CMqttInbox::Put(MqttInbound message) {
    std::lock_guard<std::mutex> lock(m_cs);
    // Read before the erase, as replacing the sole entry briefly empties the list.
    const bool wasEmpty = m_order.empty();
    const auto it = m_at.find(message.strTopic);
    if (it != m_at.end()) {
        // The latest message stands for the topic, with its own retained flag.
        m_order.erase(it->second);
        m_at.erase(it);
    }
    m_order.push_back(std::move(message));
    // The key comes from the stored node: message is already moved from.
    m_at.emplace(m_order.back().strTopic, std::prev(m_order.end()));
    return wasEmpty;
}

void CMqttInbox::Take(std::vector<MqttInbound>* pMessages) {
    std::lock_guard<std::mutex> lock(m_cs);
    pMessages->clear();
    pMessages->reserve(m_order.size());
    for (MqttInbound& m : m_order) {
        pMessages->push_back(std::move(m));
    }
    m_order.clear();
    // These iterators died with the list's nodes.
    m_at.clear();
}

std::size_t CMqttInbox::Size() {
    std::lock_guard<std::mutex> lock(m_cs);
    return m_order.size();
}
