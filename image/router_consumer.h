// The seam between the window that owns the router link and the consumers of the router state
// (a wall of displays, TSL UMD output, a web page). After each handled read the window tells
// every consumer what the read changed, in order; on every change of the link's state it tells
// them the new state. Consumers read the router image and the description table they are
// given; they never touch the socket, the link state or the window's controls.
#pragma once

#include <array>
#include <span>

#include "image/crosspoint_model.h"

// Where the link stands, as consumers see it.
enum class LinkState {
    WAITING,       // "Connect...": waiting to connect
    CONNECTING,    // a connect request is out, or connected and waiting for the all-clear
    DOWNLOADING,   // the image is asked for; LinkStatus::nDownloaded of 254 messages are in
    LIVE,          // the image is complete and live messages keep it current
    PRIMARY_ERROR, // the gateway reports a primary error
    ERROR,         // "Connect Err": a socket error; a new connect follows
    CLOSED,        // the gateway closed the connection cleanly
};

struct LinkStatus {
    LinkState eState = LinkState::WAITING;
    int nDownloaded = 0; // counted download messages of this connection
    int nUnanswered = 0; // heartbeat periods in a row without an acknowledgement

    bool operator==(const LinkStatus&) const = default;
};

// One crosspoint change record as the gateway sent it.
struct CrosspointRecord {
    int nDst = 0;
    int nSource = 0;
};

// What one handled read changed, as a list of events in arrival order. A run of messages of
// one kind is one event: a run of memory writes ends in the state its last write leaves, so
// recomputing once after the run gives what recomputing after each write gives.
class RouterChanges {
public:
    enum class Kind {
        MEMORY_WRITE,     // image bytes changed (a live write, or the completed download)
        CROSSPOINT,       // crosspoint change records, see Records()
        EXT_WRITE,        // bank-1 bytes or a description changed
    };
    struct Event {
        Kind eKind;
        int nFirstRecord = 0;
        int nRecords = 0;
        // MEMORY_WRITE: the image offsets the run wrote, [nFirstByte, nEndByte) (a run of
        // writes spans from its lowest to its highest byte).
        int nFirstByte = 0;
        int nEndByte = 0;
    };

    // A read holds at most 32 frames; a frame at most 64 records.
    static constexpr int MAX_EVENTS = 33;
    static constexpr int MAX_RECORDS = 32 * 64;

    void Clear() {
        m_nEvents = 0;
        m_nRecords = 0;
    }
    bool Empty() const { return m_nEvents == 0; }
    // Image offsets [nFirstByte, nEndByte) changed; the whole image by default (the download).
    void AddMemoryWrite(int nFirstByte = 0, int nEndByte = IMAGE_SIZE);
    void AddExtWrite() { Add(Kind::EXT_WRITE); }
    void AddCrosspointRecord(int nDst, int nSource);

    std::span<const Event> Events() const { return {m_events.data(), std::size_t(m_nEvents)}; }
    std::span<const CrosspointRecord> Records(const Event& event) const {
        return {m_records.data() + event.nFirstRecord, std::size_t(event.nRecords)};
    }

    // Applies the events to a model in order; true when its source, text or tally changed. A
    // memory write that wrote nothing the model reads costs it no lookup.
    bool Apply(CrosspointModel& model, const RouterImage& image,
               const DescriptionTable& descriptions) const;

private:
    Event* Add(Kind eKind);

    std::array<Event, MAX_EVENTS> m_events{};
    std::array<CrosspointRecord, MAX_RECORDS> m_records{};
    int m_nEvents = 0;
    int m_nRecords = 0;
};

class IRouterConsumer {
public:
    virtual ~IRouterConsumer() = default;
    // After a handled read that changed the image, the descriptions or a crosspoint.
    virtual void OnRouterChanged(const RouterChanges& changes, const RouterImage& image,
                                 const DescriptionTable& descriptions) = 0;
    // After the link's state changed.
    virtual void OnLinkStatus(const LinkStatus& status) = 0;
};
