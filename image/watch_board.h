// The board of watches: the one model of the truth between the router link and every output.
//
// Every crosspoint that an output watches (the main window's, the wall's tiles, the TSL
// displays, the web pages' displays) has a slot here. Slots that watch the same crosspoint
// share one entry, so each is computed once. The owner of the link feeds the board message by
// message, as it handles them, with the same rules as the window's own readout:
//   - a memory write recomputes source, text and tally;
//   - a crosspoint record applies at level 1 and holds until the image is read again;
//   - an extended write recomputes source and text and keeps the tally.
// After each read the board tells every output which of its slots changed; on every change of
// the link's state it tells them the liveness. Outputs render what the board holds: none reads
// the image or decides on its own what a message changes.
//
// Before the first complete download nothing is true yet: HasTruth() is false and outputs show
// or send neither names nor tallies.
#pragma once

#include <chrono>
#include <memory>
#include <span>
#include <vector>

#include "image/crosspoint_model.h"
#include "image/link_liveness.h"
#include "image/link_status.h"
#include "image/router_view.h"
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
    // After a handled read that changed keys of the router-wide view (board.Router()), when
    // one is kept; the keys are in board.Router()->Changed().
    virtual void OnRouterChanged(const CWatchBoard& /*board*/) {}
};

class CWatchBoard {
public:
    using Clock = CLinkLiveness::Clock;

    CWatchBoard();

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
    // A download completed: what the slots hold is the router's.
    bool HasTruth() const { return m_bTruth; }
    bool Live() const { return m_liveness.Live(); }
    const CLinkLiveness& Liveness() const { return m_liveness; }
    const LinkStatus& Status() const { return m_status; }
    EStaleTally StalePolicy() const { return m_eStale; }
    void SetStalePolicy(EStaleTally eStale) { m_eStale = eStale; }
    // The tally an output that cannot dim (a datagram, a web lamp, a broker message) sends for
    // slot now: the true tally while live, the last one with the keep policy, else 0.
    int SentTally(int slot) const;

    // --- The owner of the link, message by message ---
    // The main window's crosspoint (the setup dialogs change it). What the main slots show was
    // read for the old one: the next message reads it anew, as the window's readout does.
    void SetMainWatch(const CrosspointWatch& watch);
    const CrosspointModel& Main() const { return m_entries[MAIN_ENTRY].model; }
    // Image offsets [first, end) were written; the whole image by default.
    void OnMemoryWrite(const RouterImage& image, const DescriptionTable& descriptions,
                       int first = 0, int end = IMAGE_SIZE);
    // The download completed: every entry reads the whole image, and the board holds the truth.
    void OnDownloadComplete(const RouterImage& image, const DescriptionTable& descriptions);
    void OnCrosspointRecord(int destination, int source, const RouterImage& image,
                            const DescriptionTable& descriptions);
    void OnExtWrite(const RouterImage& image, const DescriptionTable& descriptions);
    // The read is handled: tells each consumer which of its slots changed.
    void EndRead();
    // The link's state changed; consumers are told when it differs from the last one.
    void SetLinkStatus(const LinkStatus& status, Clock::time_point now = Clock::now());

    int Entries() const { return static_cast<int>(m_entries.size()); }
    // The crosspoint of entry i (0 is the main window's): a source other than the link
    // fetches what these need.
    const CrosspointModel& EntryState(int i) const { return m_entries[i].model; }

    // The whole router, kept from now on beside the watches (an output that renders it all
    // asks for it before the first read).
    void KeepRouterView();
    const CRouterView* Router() const { return m_pRouter.get(); }

private:
    static constexpr int MAIN_ENTRY = 0;
    // Destinations that crosspoint records can name (12 bits).
    static constexpr int RECORD_DESTINATIONS = 4096;

    struct Entry {
        CrosspointModel model;
        // The state at the start of the read, kept once the read first touches the entry.
        bool bTouched = false;
        int nSourceBefore = 0;
        int nTallyBefore = 0;
        char szTextBefore[CROSSPOINT_TEXT_SIZE + 1] = {};
        bool bChanged = false; // the watch itself changed (the main one)
    };
    struct Slot {
        IWatchConsumer* pOwner = nullptr;
        int nEntry = 0;
    };

    int EntryFor(const CrosspointWatch& watch);
    void EndWatchRead();
    // The image and descriptions the owner of the link feeds (they live as long as it does).
    void Remember(const RouterImage& image, const DescriptionTable& descriptions) {
        m_pImage = &image;
        m_pDescriptions = &descriptions;
    }
    void Touch(int entry);
    void IndexRecords();

    std::vector<Entry> m_entries;
    std::vector<Slot> m_slots;
    std::vector<IWatchConsumer*> m_consumers;
    // Entries at level 1 by destination: only these can take a crosspoint record.
    std::vector<std::vector<int>> m_recordEntries;
    std::vector<int> m_touched;
    std::vector<int> m_changedSlots;
    bool m_bTruth = false;
    const RouterImage* m_pImage = nullptr;
    const DescriptionTable* m_pDescriptions = nullptr;
    LinkStatus m_status;
    CLinkLiveness m_liveness;
    EStaleTally m_eStale = EStaleTally::KEEP;
    std::unique_ptr<CRouterView> m_pRouter;
};
