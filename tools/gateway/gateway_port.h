// One port of the gateway and the state the control channel gives it. Sessions read the
// state on their own threads; the server's thread changes it.
#pragma once

#include <atomic>

struct CGatewayPort {
    int m_nPort = 0;      // as bound (a port asked for as 0 is the one the system picked)
    int m_nListener = -1; // -1 while the port refuses connections (closed or refusing)
    // Stalled: connections stay open, but nothing is sent, read or answered on them.
    std::atomic<bool> m_bStalled{false};
    // Raised by "close": every connection made under an older value ends.
    std::atomic<unsigned> m_nGeneration{0};
};
