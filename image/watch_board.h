// The board of watches: the one model of the router between its source and every output.
//
// The board holds the router model (image/router_model.h). The owner of the gateway link feeds
// it message by message through the image decoder, the one place where the rules of what a
// message changes are applied; a broker-fed source writes the hub's topics into the same model
// and says when it has. Every crosspoint that an output watches (the main window's, the wall's
// tiles, the TSL displays, the web pages' displays) has a slot; slots that watch the same
// crosspoint share one entry, a view of the model. After each read the board tells every output
// which of its slots changed; on every change of the link's state it tells them the liveness;
// outputs that render the whole router hear of the model's changed keys. A read costs in
// proportion to what it changed: each changed key reaches only the entries that read it.
//
// Before the first complete download nothing is true yet: HasTruth() is false and outputs show
// or send neither names nor tallies.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "image/crosspoint_model.h"
#include "image/image_decoder.h"
#include "image/link_liveness.h"
#include "image/link_status.h"
#include "image/router_model.h"
#include "image/stale_tally.h"

class CWatchBoard;

class IWatchConsumer {
public:
    virtual ~IWatchConsumer() = default;
    // After a handled read, and when a slot of the main window's crosspoint follows a new one:
    // the consumer's own slots whose crosspoint, source, text or tally changed, ascending.
    virtual void OnWatchesChanged(const CWatchBoard& board, std::span<const int> changed) = 0;
    // After the link's state changed (board.Status(), board.Live()).
    virtual void OnLinkChanged(const CWatchBoard& board) = 0;
    // After a handled read that changed keys of the router model (board.Router()); the keys
    // are in board.Router()->Changed().
    virtual void OnRouterChanged(const CWatchBoard& /*board*/) {}
};

class CWatchBoard {
public:
    using Clock = CLinkLiveness::Clock;

    // bKnown: a model filled by a download (the gateway link); false for one that learns value
    // by value (a broker-fed display), whose watches are unknown until their values arrive.
    explicit CWatchBoard(bool bKnown = true);

    // --- Outputs ---
    // A consumer is told of changes to its slots and of the link until it is removed; removing
    // it frees its slots.
    void AddConsumer(IWatchConsumer* pConsumer);
    void RemoveConsumer(IWatchConsumer* pConsumer);
    void RemoveAllConsumers();
    // A slot of pOwner watching a fixed crosspoint; the slot number is the handle.
    int AddWatch(IWatchConsumer* pOwner, const CrosspointWatch& watch);
    // A slot that follows the main window's crosspoint wherever the setup moves it.
    int AddMainWatch(IWatchConsumer* pOwner);

    const CrosspointModel& State(int slot) const { return m_entries[m_slots[slot].nEntry].model; }
    const CrosspointWatch& Watch(int slot) const { return State(slot).Watch(); }
    // A download completed (or a broker-fed source holds every watched value): what the slots
    // hold is the router's.
    bool HasTruth() const { return m_bTruth; }
    bool Live() const { return m_liveness.Live(); }
    const CLinkLiveness& Liveness() const { return m_liveness; }
    const LinkStatus& Status() const { return m_status; }
    EStaleTally StalePolicy() const { return m_eStale; }
    void SetStalePolicy(EStaleTally eStale) { m_eStale = eStale; }
    // The tally an output that cannot dim (a datagram, a web lamp, a broker message) sends for
    // slot now: the true tally while live, the last one with the keep policy, else 0.
    int SentTally(int slot) const;

    // --- The owner of the gateway link, message by message ---
    // The main window's crosspoint (the setup dialogs change it): its slots read the new one
    // from the model at once, so no output shows the new crosspoint with the old source.
    void SetMainWatch(const CrosspointWatch& watch);
    const CrosspointModel& Main() const { return m_entries[MAIN_ENTRY].model; }
    // Image offsets [first, end) were written; the whole image by default.
    void OnMemoryWrite(const RouterImage& image, const DescriptionTable& descriptions,
                       int first = 0, int end = IMAGE_SIZE);
    // The download completed: the model reads the whole image, and the board holds the truth.
    void OnDownloadComplete(const RouterImage& image, const DescriptionTable& descriptions);
    void OnCrosspointRecord(int destination, int source, const RouterImage& image,
                            const DescriptionTable& descriptions);
    // An extended write stored image offsets [first, end) (none for a description) and the
    // description of descSource (0: none; -1: any).
    void OnExtWrite(const RouterImage& image, const DescriptionTable& descriptions, int first = 0,
                    int end = IMAGE_SIZE, int descSource = -1);
    // The read is handled: tells each consumer which of its slots changed.
    void EndRead();
    // The link's state changed; consumers are told when it differs from the last one.
    void SetLinkStatus(const LinkStatus& status, Clock::time_point now = Clock::now());

    // --- A source that writes the model itself (a broker-fed display) ---
    CRouterModel& Model() { return m_model; }
    // The model was written: the entries read what changed (then EndRead tells the outputs).
    void ModelChanged();
    // The source holds every watched value: what the slots hold is the router's.
    void SetTruth();
    // Entries whose crosspoint, source or tally has not arrived.
    int UnknownEntries() const { return m_nUnknown; }
    // The entries that watch a crosspoint (none: empty).
    const std::vector<int>& EntriesAt(int level, int destination) const;

    int Entries() const { return static_cast<int>(m_entries.size()); }
    // The crosspoint of entry i (0 is the main window's).
    const CrosspointModel& EntryState(int i) const { return m_entries[i].model; }
    // Entries added since the count was last taken, for a source that fetches what they need.
    int WatchGeneration() const { return m_nGeneration; }

    // The router model that outputs rendering the whole router read; always kept. An output
    // that shows all of it says so, so that a source that fetches only what is watched (a
    // broker-fed display) fetches the whole router.
    void KeepRouterView() { m_bWholeRouter = true; }
    bool WholeRouterWanted() const { return m_bWholeRouter; }
    const CRouterModel* Router() const { return &m_model; }

private:
    static constexpr int MAIN_ENTRY = 0;

    struct Entry {
        CrosspointModel model;
        // The state at the start of the read, kept once the read first touches the entry.
        bool bTouched = false;
        int nSourceBefore = 0;
        int nTallyBefore = 0;
        bool bKnownBefore = true;
        char szTextBefore[CROSSPOINT_TEXT_SIZE + 1] = {};
        bool bChanged = false; // the watch itself changed (the main one)
        std::vector<int> slotIds; // the slots that show it
    };
    struct Slot {
        IWatchConsumer* pOwner = nullptr;
        int nEntry = 0;
    };

    int EntryFor(const CrosspointWatch& watch);
    void Touch(int entry);
    // The entry reads its crosspoint from the model (or a held record) anew.
    void Refresh(int entry);
    void RefreshAll();
    // The entries read the keys the model changed since the last call.
    void Apply();
    int SourceOf(const CrosspointWatch& w) const;
    void Index(int entry);
    void Unindex(int entry);
    void EndWatchRead();

    CRouterModel m_model;
    CImageDecoder m_decoder;
    std::vector<Entry> m_entries;
    std::vector<IWatchConsumer*> m_consumers;
    std::vector<Slot> m_slots;
    // Entries by the crosspoint they watch, and by the source they show now.
    std::map<std::pair<int, int>, std::vector<int>> m_byXpt;
    std::unordered_map<int, std::vector<int>> m_bySource;
    // Records for level-1 destinations the model has no entry for (a watch outside 1-1024
    // from a settings file), held until the next read of the image.
    std::map<int, int> m_oddRecords;
    std::vector<int> m_walk;
    std::vector<int> m_touched;
    std::vector<std::pair<IWatchConsumer*, int>> m_changedSlots;
    std::vector<int> m_told;
    int m_nUnknown = 0;
    bool m_bWholeRouter = false;
    int m_nGeneration = 0;
    bool m_bTruth = false;
    LinkStatus m_status;
    CLinkLiveness m_liveness;
    EStaleTally m_eStale = EStaleTally::KEEP;
};
