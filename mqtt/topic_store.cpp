#include "mqtt/topic_store.h"

void CTopicStore::Set(const std::string& topic, const std::string& payload) {
    Entry& entry = m_topics[topic];
    if (entry.bSent && entry.strPayload == payload) {
        return;
    }
    entry.strPayload = payload;
    entry.bSent = false;
    if (!entry.bDirty) {
        entry.bDirty = true;
        m_waiting.push_back(topic);
    }
}

void CTopicStore::MarkDirty(const std::string& topic) {
    auto it = m_topics.find(topic);
    if (it == m_topics.end()) {
        return;
    }
    it->second.bSent = false;
    if (!it->second.bDirty) {
        it->second.bDirty = true;
        m_waiting.push_back(topic);
    }
}

bool CTopicStore::TakeNext(std::string* pTopic, std::string* pPayload) {
    while (!m_waiting.empty()) {
        std::string topic = std::move(m_waiting.front());
        m_waiting.pop_front();
        auto it = m_topics.find(topic);
        if (it == m_topics.end() || !it->second.bDirty) {
            continue;
        }
        it->second.bDirty = false;
        it->second.bSent = true;
        *pPayload = it->second.strPayload;
        *pTopic = std::move(topic);
        return true;
    }
    return false;
}

void CTopicStore::MarkAllDirty() {
    for (auto& [topic, entry] : m_topics) {
        entry.bSent = false;
        if (!entry.bDirty) {
            entry.bDirty = true;
            m_waiting.push_back(topic);
        }
    }
}
