/*
 * Collects what one read changed as runs of events and replays them on a model. Add opens an event
 * or continues the last one of the same kind; the records of all crosspoint runs share one array,
 * in which each event keeps its first index and count. Apply goes through the events in arrival
 * order.
 */
#include "image/router_consumer.h"

#include <algorithm>

RouterChanges::Event* RouterChanges::Add(Kind eKind) {
    if (m_nEvents > 0 && m_events[m_nEvents - 1].eKind == eKind) {
        return &m_events[m_nEvents - 1];
    }
    if (m_nEvents == MAX_EVENTS) {
        return nullptr;
    }
    Event& event = m_events[m_nEvents++];
    // Only the last event grows, so its records stay contiguous from m_nRecords on.
    event = Event{eKind, m_nRecords, 0};
    return &event;
}

void RouterChanges::AddMemoryWrite(int nFirstByte, int nEndByte) {
    // Must be taken before Add, after which the last event is a memory write either way. A fresh
    // event's range is 0 to 0, so std::min would stretch it down to offset 0.
    const bool bNew = m_nEvents == 0 || m_events[m_nEvents - 1].eKind != Kind::MEMORY_WRITE;
    Event* event = Add(Kind::MEMORY_WRITE);
    if (event == nullptr) {
        return;
    }
    if (bNew) {
        event->nFirstByte = nFirstByte;
        event->nEndByte = nEndByte;
    } else {
        event->nFirstByte = std::min(event->nFirstByte, nFirstByte);
        event->nEndByte = std::max(event->nEndByte, nEndByte);
    }
}

void RouterChanges::AddCrosspointRecord(int nDst, int nSource) {
    Event* event = Add(Kind::CROSSPOINT);
    if (event == nullptr || m_nRecords == MAX_RECORDS) {
        return; // more than a read can hold: never reached with 32 frames of 264 bytes
    }
    m_records[m_nRecords++] = CrosspointRecord{nDst, nSource};
    ++event->nRecords;
}

bool RouterChanges::Apply(CrosspointModel& model, const RouterImage& image,
                          const DescriptionTable& descriptions) const {
    // A change that a later event of the same read undoes is no change: the consumer would
    // repaint or send the state it already shows.
    const CrosspointModel before = model;
    // The |= below always evaluates its call, so later events are applied even once this is true.
    bool changed = false;
    for (const Event& event : Events()) {
        switch (event.eKind) {
        case Kind::MEMORY_WRITE:
            changed |= model.OnMemoryWrite(image, descriptions, event.nFirstByte, event.nEndByte);
            break;
        case Kind::EXT_WRITE:
            changed |= model.OnExtWrite(image, descriptions);
            break;
        case Kind::CROSSPOINT:
            for (const CrosspointRecord& r : Records(event)) {
                changed |= model.OnCrosspointRecord(r.nDst, r.nSource, image, descriptions);
            }
            break;
        }
    }
    // Source 5 to 7 and back to 5 sets changed, yet gives false when tally and text also match
    // before.
    return changed && (model.Source() != before.Source() || model.Tally() != before.Tally() ||
                       model.Text() != before.Text());
}
