/*
 * Links the entries, each a view of one crosspoint, to the router model and works out per read
 * what changed in them. Messages pass through m_decoder into m_model; Apply takes the model's
 * fresh keys, finds the entries that depend on them through m_byXpt and m_bySource, and touches
 * and then refreshes each. Touch has to come first, as it saves the state that EndWatchRead
 * compares with. Changes to slots wait for EndRead, while SetLinkStatus calls the consumers at
 * once. Both indexes must match each entry's current watch and source.
 */
#include "image/watch_board.h"

#include <algorithm>
#include <cstring>

CWatchBoard::CWatchBoard(bool bKnown) : m_model(bKnown), m_decoder(m_model) {
    // Entry 0 is the main window's crosspoint: it moves with the setup, so it is never shared
    // with a fixed watch that happens to name the same crosspoint.
    m_entries.emplace_back();
    Index(MAIN_ENTRY);
    Refresh(MAIN_ENTRY);
}

void CWatchBoard::AddConsumer(IWatchConsumer* pConsumer) {
    // Null and repeated pointers are ignored, so a consumer is listed once. The board never
    // deletes a consumer, so one must be removed before it is destroyed.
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

int CWatchBoard::SourceOf(const CrosspointWatch& w) const {
    // A level-1 watch outside 1 to MAX_NUMBER is answered from the held records instead of the
    // model, and shows source 0 when no record is held.
    if (w.nLevel == 1 && (w.nDst < 1 || w.nDst > MAX_NUMBER)) {
        const auto it = m_oddRecords.find(w.nDst);
        return it != m_oddRecords.end() ? it->second : 0;
    }
    return m_model.Crosspoint(w.nLevel, w.nDst);
}

// The reference points into m_byXpt or to a shared empty list. Adding a watch or moving the main
// one can change or erase that list, so don't keep it across such calls.
const std::vector<int>& CWatchBoard::EntriesAt(int level, int destination) const {
    static const std::vector<int> none;
    const auto x = m_byXpt.find({level, destination});
    return x != m_byXpt.end() ? x->second : none;
}

void CWatchBoard::Index(int entry) {
    const CrosspointModel& m = m_entries[entry].model;
    m_byXpt[{m.Watch().nLevel, m.Watch().nDst}].push_back(entry);
    m_bySource[m.Source()].push_back(entry);
}

// The keys come from the entry as it is now, so this must run before SetWatch gives it a new
// crosspoint. Emptied lists are erased, so a key found in m_byXpt means that some entry watches
// it.
void CWatchBoard::Unindex(int entry) {
    const CrosspointModel& m = m_entries[entry].model;
    const auto x = m_byXpt.find({m.Watch().nLevel, m.Watch().nDst});
    if (x != m_byXpt.end()) {
        std::erase(x->second, entry);
        if (x->second.empty()) {
            m_byXpt.erase(x);
        }
    }
    const auto s = m_bySource.find(m.Source());
    if (s != m_bySource.end()) {
        std::erase(s->second, entry);
        if (s->second.empty()) {
            m_bySource.erase(s);
        }
    }
}

void CWatchBoard::Refresh(int entry) {
    CrosspointModel& m = m_entries[entry].model;
    const int before = m.Source();
    const bool knownBefore = m.Known();
    const int source = SourceOf(m.Watch());
    // The entry must already be listed under its old source. This moves it to the new one before
    // Read, so that later name and tally keys of that source reach it.
    if (source != before) {
        auto& list = m_bySource[before];
        std::erase(list, entry);
        if (list.empty()) {
            m_bySource.erase(before);
        }
        m_bySource[source].push_back(entry);
    }
    m.Read(m_model, source);
    // Adds only the difference: an entry going from unknown to known gives 0 - 1 = -1, and one
    // that stays as it was gives 0.
    m_nUnknown += (m.Known() ? 0 : 1) - (knownBefore ? 0 : 1);
}

void CWatchBoard::RefreshAll() {
    for (int i = 0; i < Entries(); ++i) {
        Touch(i);
        Refresh(i);
    }
}

int CWatchBoard::EntryFor(const CrosspointWatch& watch) {
    const auto x = m_byXpt.find({watch.nLevel, watch.nDst});
    if (x != m_byXpt.end()) {
        for (int i : x->second) {
            // The index key holds only level and destination, so the whole watch is compared: two
            // watches of one crosspoint with different tally groups need separate entries.
            if (i != MAIN_ENTRY && m_entries[i].model.Watch() == watch) {
                return i;
            }
        }
    }
    // A new entry reads the model at once: a router overview opened while the link is live
    // shows what is routed without waiting for the next message.
    m_entries.emplace_back();
    m_entries.back().model.SetWatch(watch);
    const int entry = Entries() - 1;
    m_entries[entry].model.Read(m_model, 0); // from "nothing routed", indexed under source 0
    // Refresh counts only a change in Known, so an entry that starts unknown is counted here
    // first. If Refresh then finds it known, the count drops back.
    if (!m_entries[entry].model.Known()) {
        ++m_nUnknown;
    }
    // Index must come before Refresh, which only moves an entry between source lists: one whose
    // source stays 0 would otherwise be in no list.
    Index(entry);
    Refresh(entry);
    ++m_nGeneration;
    return entry;
}

int CWatchBoard::AddWatch(IWatchConsumer* pOwner, const CrosspointWatch& watch) {
    const int entry = EntryFor(watch);
    // m_slots never shrinks, so a slot number stays valid for the life of the board. Asking twice
    // for the same watch gives two slots on one entry.
    m_slots.push_back(Slot{pOwner, entry});
    const int slot = static_cast<int>(m_slots.size()) - 1;
    m_entries[entry].slotIds.push_back(slot);
    return slot;
}

int CWatchBoard::AddMainWatch(IWatchConsumer* pOwner) {
    m_slots.push_back(Slot{pOwner, MAIN_ENTRY});
    const int slot = static_cast<int>(m_slots.size()) - 1;
    m_entries[MAIN_ENTRY].slotIds.push_back(slot);
    return slot;
}

int CWatchBoard::SentTally(int slot) const {
    // Without the truth the answer is 0 even under the keep policy.
    if (!m_bTruth || (!Live() && m_eStale != EStaleTally::KEEP)) {
        return 0;
    }
    return State(slot).Tally();
}

void CWatchBoard::Touch(int entry) {
    Entry& e = m_entries[entry];
    // Only the first touch in a read saves the state, so several messages are all compared with
    // what the outputs showed before the read.
    if (!e.bTouched) {
        e.bTouched = true;
        e.nSourceBefore = e.model.Source();
        e.nTallyBefore = e.model.Tally();
        e.bKnownBefore = e.model.Known();
        const std::string_view text = e.model.Text();
        // The zero fill supplies the terminator that EndWatchRead needs when it makes a
        // string_view of this array.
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
    Unindex(MAIN_ENTRY);
    main.model.SetWatch(watch);
    Index(MAIN_ENTRY);
    Refresh(MAIN_ENTRY);
    // Forces a report even when the new crosspoint has the same source, text and tally as the old
    // one. The slots' owners hear of it at the next EndRead.
    main.bChanged = true;
    ++m_nGeneration;
}

void CWatchBoard::Apply() {
    // When everything is fresh, single keys add nothing, so they are dropped and all entries are
    // read again.
    if (m_model.FreshAll()) {
        m_model.ClearFresh();
        RefreshAll();
        return;
    }
    const std::vector<CRouterKey>& keys = m_model.Fresh();
    for (const CRouterKey& k : keys) {
        if (k.eKind == CRouterKey::EKind::XPT) {
            const auto x = m_byXpt.find({k.nA, k.nB});
            if (x != m_byXpt.end()) {
                // Refresh changes m_bySource but not m_byXpt, so this list can be walked in place.
                for (int i : x->second) {
                    Touch(i);
                    Refresh(i);
                }
            }
            continue;
        }
        // A SOURCE key carries the source in nA, a TALLY key in nB. A TALLY key with group 2 and
        // source 17 refreshes only the entries that show source 17 and watch group 2.
        const int source = k.eKind == CRouterKey::EKind::SOURCE ? k.nA : k.nB;
        const auto s = m_bySource.find(source);
        if (s == m_bySource.end()) {
            continue;
        }
        // Refresh may move an entry to another source's list: walk a copy.
        m_walk = s->second;
        for (int i : m_walk) {
            if (k.eKind == CRouterKey::EKind::TALLY &&
                m_entries[i].model.Watch().nTallyGroup != k.nA) {
                continue;
            }
            Touch(i);
            Refresh(i);
        }
    }
    m_model.ClearFresh();
}

void CWatchBoard::OnMemoryWrite(const RouterImage& image, const DescriptionTable& /*descriptions*/,
                                int first, int end) {
    // A held record for a destination the model has no entry for ends as the model's do.
    if (!m_oddRecords.empty()) {
        // With the map empty, SourceOf gives 0 for these entries: a held source 17 is shown until
        // this write and then goes.
        m_oddRecords.clear();
        RefreshAll();
    }
    m_decoder.OnMemoryWrite(image, first, end);
    Apply();
}

void CWatchBoard::OnDownloadComplete(const RouterImage& image,
                                     const DescriptionTable& descriptions) {
    m_oddRecords.clear();
    m_decoder.OnDownloadComplete(image, descriptions);
    Apply();
    SetTruth();
}

void CWatchBoard::SetTruth() {
    if (!m_bTruth) {
        m_bTruth = true;
        // Every slot now shows the router's state for the first time.
        for (int i = 0; i < Entries(); ++i) {
            // EndWatchRead visits only touched entries, so bChanged alone would not be enough to
            // get the slots reported.
            Touch(i);
            m_entries[i].bChanged = true;
        }
    }
}

void CWatchBoard::OnCrosspointRecord(int destination, int source, const RouterImage& /*image*/,
                                     const DescriptionTable& /*descriptions*/) {
    if (destination >= 1 && destination <= MAX_NUMBER) {
        m_decoder.OnCrosspointRecord(destination, source);
        Apply();
        return;
    }
    // Records apply at level 1 only (a level outside 1-8 never passes by accident).
    const auto x = m_byXpt.find({1, destination});
    // A record for a destination that no entry watches is dropped, not held.
    if (x == m_byXpt.end()) {
        return;
    }
    m_oddRecords[destination] = source;
    for (int i : x->second) {
        Touch(i);
        Refresh(i);
    }
}

void CWatchBoard::OnExtWrite(const RouterImage& image, const DescriptionTable& descriptions,
                             int first, int end, int descSource) {
    // Even a write that stores only a description ends the held records.
    if (!m_oddRecords.empty()) {
        m_oddRecords.clear();
        RefreshAll();
    }
    m_decoder.OnExtWrite(image, descriptions, first, end, descSource);
    Apply();
}

void CWatchBoard::ModelChanged() {
    Apply();
}

void CWatchBoard::EndRead() {
    // Picks up model changes that have not yet reached the entries, so that they belong to this
    // read.
    Apply();
    EndWatchRead();
    if (m_model.Any()) {
        for (std::size_t c = 0; c < m_consumers.size(); ++c) {
            m_consumers[c]->OnRouterChanged(*this);
        }
    }
    // Cleared last, because consumers read the changed keys during OnRouterChanged.
    m_model.ClearChanged();
}

void CWatchBoard::EndWatchRead() {
    if (m_touched.empty()) {
        return;
    }
    // A change that a later message of the same read undid is no change: outputs would
    // repaint or send what they already show.
    m_changedSlots.clear();
    for (int i : m_touched) {
        Entry& e = m_entries[i];
        e.bTouched = false;
        // A source that went from 5 to 9 and back to 5 within the read compares equal and is not
        // reported.
        e.bChanged = e.bChanged || e.model.Source() != e.nSourceBefore ||
                     e.model.Tally() != e.nTallyBefore || e.model.Known() != e.bKnownBefore ||
                     e.model.Text() != std::string_view(e.szTextBefore);
        if (e.bChanged) {
            for (int s : e.slotIds) {
                if (m_slots[s].pOwner != nullptr) {
                    m_changedSlots.emplace_back(m_slots[s].pOwner, s);
                }
            }
        }
        e.bChanged = false;
    }
    m_touched.clear();
    if (m_changedSlots.empty()) {
        return;
    }
    // Each consumer hears once, of its own slots in ascending order, in the order consumers
    // were added.
    const auto rank = [this](IWatchConsumer* p) {
        return std::find(m_consumers.begin(), m_consumers.end(), p) - m_consumers.begin();
    };
    // Sorting puts each owner's slots side by side for the loop below. With consumers A and B
    // added in that order, (B,1), (A,4), (A,2) becomes A with 2 and 4, then B with 1. An owner
    // that was never added ranks last and is not called.
    std::sort(m_changedSlots.begin(), m_changedSlots.end(), [&](const auto& a, const auto& b) {
        const auto ra = rank(a.first), rb = rank(b.first);
        return ra != rb ? ra < rb : a.second < b.second;
    });
    std::size_t i = 0;
    while (i < m_changedSlots.size()) {
        IWatchConsumer* pConsumer = m_changedSlots[i].first;
        // m_told is refilled for each consumer, so the span handed over holds only during the
        // call; a consumer that needs the numbers later must copy them.
        m_told.clear();
        for (; i < m_changedSlots.size() && m_changedSlots[i].first == pConsumer; ++i) {
            m_told.push_back(m_changedSlots[i].second);
        }
        // A consumer removed while others hear (a page closed by an output) is not called.
        if (std::find(m_consumers.begin(), m_consumers.end(), pConsumer) != m_consumers.end()) {
            pConsumer->OnWatchesChanged(*this, m_told);
        }
    }
}

void CWatchBoard::SetLinkStatus(const LinkStatus& status, Clock::time_point now) {
    if (status == m_status) {
        return;
    }
    // The status and the liveness are both updated before the first call, so consumers that ask
    // the board see the new state.
    m_status = status;
    m_liveness.Update(status, now);
    for (std::size_t c = 0; c < m_consumers.size(); ++c) {
        m_consumers[c]->OnLinkChanged(*this);
    }
}
