// Frames waiting to be written to the display's connection. Normally every frame goes out in
// its own write; --split writes one byte at a time and --merge joins everything queued between
// two flushes into one write.
#pragma once

#include <cstddef>
#include <deque>

#include "tools/gateway/gateway_frames.h"

class COutputQueue {
public:
    COutputQueue(bool bSplit, bool bMerge) : m_bSplit(bSplit), m_bMerge(bMerge) {}

    void Push(const Frame& frame);
    bool Empty() const { return m_units.empty(); }
    // Writes as much as the socket takes without blocking. False on a socket error (errno
    // tells which).
    bool Flush(int fd);

private:
    bool m_bSplit;
    bool m_bMerge;
    std::deque<Frame> m_units; // one write each (or one byte per write with m_bSplit)
    std::size_t m_nSent = 0;   // bytes of the front unit already written
};
