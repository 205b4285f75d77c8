#include "image/watch_board.h"

#include <algorithm>

CWatchBoard::CWatchBoard() : m_recordEntries(RECORD_DESTINATIONS) {
    // Entry 0 is the main window's crosspoint: it moves with the setup, so it is never shared
    // with a fixed watch that happens to name the same crosspoint.
    m_entries.push_back(Entry{CrosspointModel(CrosspointWatch{})});
    IndexRecords();
}

void CWatchBoard::AddConsumer(IWatchConsumer* pConsumer) {
    if (pConsumer != nullptr &&
        std::find(m_consumers.begin(), m_consumers.end(), pConsumer) == m_consumers.end()) {
        m_consumers.push_back(pConsumer);
    }
}

void CWatchBoard::RemoveConsumer(IWatchConsumer* pConsumer) {
    std::erase(m_consumers, pConsumer);
    // Its slots stay numbered (other owners hold their numbers) but belong to no one.
    for (Slot& slot : m_slots) {
        if (slot.pOwner == pConsumer) {
            slot.pOwner = nullptr;
        }
    }
}

void CWatchBoard::RemoveAllConsumers() {
    while (!m_consumers.empty()) {
        RemoveConsumer(m_consumers.back());
    }
}

int CWatchBoard::EntryFor(const CrosspointWatch& watch) {
    for (int i = MAIN_ENTRY + 1; i < Entries(); ++i) {
        if (m_entries[i].model.Watch() == watch) {
            return i;
        }
    }
    Entry entry{CrosspointModel(watch)};
    // A watch added once the board holds the truth (a router overview opened while the link is
    // live) reads the image it was last fed at once, as a memory write would make it read:
    // waiting for the next message would show nothing routed on a quiet router.
    if (m_bTruth && m_pImage != nullptr) {
        entry.model.OnMemoryWrite(*m_pImage, *m_pDescriptions);
    }
    m_entries.push_back(std::move(entry));
    // The new entry is the highest: appending it keeps the index as a rebuild would make it,
    // without a pass over every destination for each of the router overview's thousands.
    const CrosspointWatch& w = m_entries.back().model.Watch();
    if (w.nLevel == 1 && w.nDst >= 0 && w.nDst < RECORD_DESTINATIONS) {
        m_recordEntries[w.nDst].push_back(Entries() - 1);
    }
    return Entries() - 1;
}

int CWatchBoard::AddWatch(IWatchConsumer* pOwner, const CrosspointWatch& watch) {
    m_slots.push_back(Slot{pOwner, EntryFor(watch)});
    return static_cast<int>(m_slots.size()) - 1;
}

int CWatchBoard::AddMainWatch(IWatchConsumer* pOwner) {
    m_slots.push_back(Slot{pOwner, MAIN_ENTRY});
    return static_cast<int>(m_slots.size()) - 1;
}

int CWatchBoard::SentTally(int slot) const {
    if (!m_bTruth || (!Live() && m_eStale != EStaleTally::KEEP)) {
        return 0;
    }
    return State(slot).Tally();
}

void CWatchBoard::IndexRecords() {
    for (std::vector<int>& list : m_recordEntries) {
        list.clear();
    }
    for (int i = 0; i < Entries(); ++i) {
        const CrosspointWatch& w = m_entries[i].model.Watch();
        if (w.nLevel == 1 && w.nDst >= 0 && w.nDst < RECORD_DESTINATIONS) {
            m_recordEntries[w.nDst].push_back(i);
        }
    }
}

void CWatchBoard::Touch(int entry) {
    Entry& e = m_entries[entry];
    if (!e.bTouched) {
        e.bTouched = true;
        e.nSourceBefore = e.model.Source();
        e.nTallyBefore = e.model.Tally();
        const std::string_view text = e.model.Text();
        std::fill(std::begin(e.szTextBefore), std::end(e.szTextBefore), '\0');
        std::copy(text.begin(), text.end(), e.szTextBefore);
        m_touched.push_back(entry);
    }
}

void CWatchBoard::SetMainWatch(const CrosspointWatch& watch) {
    Entry& main = m_entries[MAIN_ENTRY];
    if (main.model.Watch() == watch) {
        return;
    }
    Touch(MAIN_ENTRY);
    main.model.SetWatch(watch);
    main.bChanged = true;
    IndexRecords();
}

void CWatchBoard::KeepRouterView() {
    if (!m_pRouter) {
        m_pRouter = std::make_unique<CRouterView>();
    }
}

void CWatchBoard::OnMemoryWrite(const RouterImage& image, const DescriptionTable& descriptions,
                                int first, int end) {
    Remember(image, descriptions);
    // A download in progress is not the router's yet: the view takes the image when it is
    // complete.
    if (m_pRouter && m_bTruth) {
        m_pRouter->OnMemoryWrite(image, descriptions, first, end);
    }
    for (int i = 0; i < Entries(); ++i) {
        CrosspointModel& model = m_entries[i].model;
        // Only an entry that reads one of the written bytes can change.
        if (model.Reads(first, end)) {
            Touch(i);
            model.OnMemoryWrite(image, descriptions);
        }
    }
}

void CWatchBoard::OnDownloadComplete(const RouterImage& image,
                                     const DescriptionTable& descriptions) {
    OnMemoryWrite(image, descriptions);
    if (m_pRouter) {
        m_pRouter->OnDownloadComplete(image, descriptions);
    }
    if (!m_bTruth) {
        m_bTruth = true;
        // Every slot now shows the router's state for the first time.
        for (int i = 0; i < Entries(); ++i) {
            Touch(i);
            m_entries[i].bChanged = true;
        }
    }
}

void CWatchBoard::OnCrosspointRecord(int destination, int source, const RouterImage& image,
                                     const DescriptionTable& descriptions) {
    Remember(image, descriptions);
    if (m_pRouter && m_bTruth) {
        m_pRouter->OnCrosspointRecord(destination, source);
    }
    if (destination < 0 || destination >= RECORD_DESTINATIONS) {
        return;
    }
    for (int i : m_recordEntries[destination]) {
        Touch(i);
        m_entries[i].model.OnCrosspointRecord(destination, source, image, descriptions);
    }
}

void CWatchBoard::OnExtWrite(const RouterImage& image, const DescriptionTable& descriptions) {
    Remember(image, descriptions);
    if (m_pRouter && m_bTruth) {
        m_pRouter->OnExtWrite(image, descriptions);
    }
    for (int i = 0; i < Entries(); ++i) {
        Touch(i);
        m_entries[i].model.OnExtWrite(image, descriptions);
    }
}

void CWatchBoard::EndRead() {
    EndWatchRead();
    if (m_pRouter && m_pRouter->Any()) {
        for (std::size_t c = 0; c < m_consumers.size(); ++c) {
            m_consumers[c]->OnRouterChanged(*this);
        }
        m_pRouter->ClearChanged();
    }
}

void CWatchBoard::EndWatchRead() {
    if (m_touched.empty()) {
        return;
    }
    // A change that a later message of the same read undid is no change: outputs would
    // repaint or send what they already show.
    bool any = false;
    for (int i : m_touched) {
        Entry& e = m_entries[i];
        e.bTouched = false;
        e.bChanged = e.bChanged || e.model.Source() != e.nSourceBefore ||
                     e.model.Tally() != e.nTallyBefore || e.model.Text() != std::string_view(e.szTextBefore);
        any = any || e.bChanged;
    }
    m_touched.clear();
    if (any) {
        // Before the first download only the main crosspoint can move (nothing else reaches the
        // board); consumers follow its label and show no state until HasTruth().
        for (std::size_t c = 0; c < m_consumers.size(); ++c) {
            IWatchConsumer* pConsumer = m_consumers[c];
            m_changedSlots.clear();
            for (int s = 0; s < static_cast<int>(m_slots.size()); ++s) {
                if (m_slots[s].pOwner == pConsumer && m_entries[m_slots[s].nEntry].bChanged) {
                    m_changedSlots.push_back(s);
                }
            }
            if (!m_changedSlots.empty()) {
                pConsumer->OnWatchesChanged(*this, m_changedSlots);
            }
        }
    }
    if (any) {
        for (Entry& e : m_entries) {
            e.bChanged = false;
        }
    }
}

void CWatchBoard::SetLinkStatus(const LinkStatus& status, Clock::time_point now) {
    if (status == m_status) {
        return;
    }
    m_status = status;
    m_liveness.Update(status, now);
    for (std::size_t c = 0; c < m_consumers.size(); ++c) {
        m_consumers[c]->OnLinkChanged(*this);
    }
}
