/*
 * Keeps the latest payload of each topic and decides which topic goes out next. Set and MarkDirty
 * lead to Queue, which files a topic's number once as urgent, waiting or resting; TakeNext moves
 * rested topics to their lane, picks one and clears its dirty flag. The herald is in none of these
 * containers: its dirty flag alone says that it waits. The class takes no lock, so calls from
 * several threads need one outside.
 */
#include "mqtt/topic_store.h"

#include <algorithm>

int CTopicStore::Add(const std::string& topic) {
    const auto [it, bNew] = m_ids.try_emplace(topic, static_cast<int>(m_entries.size()));
    if (bNew) {
        m_entries.emplace_back();
        m_entries.back().strTopic = topic;
    }
    return it->second;
}

void CTopicStore::Queue(int id) {
    Entry& entry = m_entries[std::size_t(id)];
    entry.bSent = false;
    // A topic already dirty keeps its place. The payload is read only when taken, so three changes
    // before that send just the third.
    if (!entry.bDirty) {
        entry.bDirty = true;
        if (id == m_nHerald) {
            return;
        }
        // With a pace of 100 ms, a topic taken at 0 and changed at 30 rests until 100; changed at
        // 150, it joins its lane at once.
        if (m_pace.count() > 0 && entry.bTaken && Clock::now() - entry.tTaken < m_pace) {
            entry.bResting = true;
            m_resting.emplace(entry.tTaken + m_pace, id);
        } else {
            (entry.bUrgent ? m_urgent : m_waiting).push_back(id);
        }
    }
}

void CTopicStore::Wake(Clock::time_point now) {
    while (!m_resting.empty() && m_resting.top().first <= now) {
        Entry& entry = m_entries[std::size_t(m_resting.top().second)];
        entry.bResting = false;
        (entry.bUrgent ? m_urgent : m_waiting).push_back(m_resting.top().second);
        m_resting.pop();
    }
}

std::chrono::milliseconds CTopicStore::UntilRested(Clock::time_point now) const {
    if (m_resting.empty()) {
        return std::chrono::milliseconds(-1);
    }
    // Rounded up, so a caller that sleeps this long does not wake too early: 0.4 ms left gives 1.
    const auto wait = m_resting.top().first - now;
    return wait.count() <= 0 ? std::chrono::milliseconds(0)
                             : std::chrono::ceil<std::chrono::milliseconds>(wait);
}

void CTopicStore::Set(int id, std::string_view payload) {
    if (id < 0 || std::size_t(id) >= m_entries.size()) {
        return;
    }
    Entry& entry = m_entries[std::size_t(id)];
    if (entry.bSent && entry.strPayload == payload) {
        return;
    }
    entry.strPayload.assign(payload);
    entry.bSet = true;
    Queue(id);
}

void CTopicStore::MarkDirty(int id) {
    if (id < 0 || std::size_t(id) >= m_entries.size() ||
        (!m_entries[std::size_t(id)].bSet && id != m_nHerald)) {
        return;
    }
    Queue(id);
}

void CTopicStore::SetUrgent(int id) {
    if (id < 0 || std::size_t(id) >= m_entries.size() || id == m_nHerald ||
        m_entries[std::size_t(id)].bUrgent) {
        return;
    }
    Entry& entry = m_entries[std::size_t(id)];
    entry.bUrgent = true;
    // A resting topic is in neither lane; Wake will put it in the urgent one.
    if (entry.bDirty && !entry.bResting) {
        // Already waiting among the others: it moves ahead of them.
        m_waiting.erase(std::find(m_waiting.begin(), m_waiting.end(), id));
        m_urgent.push_back(id);
    }
}

bool CTopicStore::TakeNext(int* pId, std::string* pTopic, std::string* pPayload,
                           Clock::time_point now) {
    Wake(now);
    int id = -1;
    // A held store sends nothing else, so even a live herald need not wait for the others then.
    if (HeraldWaits() && (!m_bHeraldLive || m_bHeld || OthersEmpty())) {
        id = m_nHerald;
    } else if (!m_bHeld && !m_urgent.empty()) {
        id = m_urgent.front();
        m_urgent.pop_front();
    } else if (!m_bHeld && !m_waiting.empty()) {
        id = m_waiting.front();
        m_waiting.pop_front();
    } else {
        return false;
    }
    Entry& entry = m_entries[std::size_t(id)];
    entry.bDirty = false;
    entry.bSent = true;
    entry.bTaken = true;
    entry.tTaken = now;
    *pId = id;
    *pTopic = entry.strTopic;
    *pPayload = entry.strPayload;
    return true;
}

void CTopicStore::MarkAllDirty() {
    for (std::size_t id = 0; id < m_entries.size(); ++id) {
        MarkDirty(static_cast<int>(id));
    }
}
