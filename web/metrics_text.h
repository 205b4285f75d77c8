// The display's metrics in the Prometheus text format (/metrics) and its health (/healthz).
// Everything comes from counts the display keeps anyway (the link's, the TSL outputs', the
// server's own) and from the kernel's figures of the process: a scrape walks nothing and asks
// the router link nothing.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "image/link_counters.h"
#include "platform/output_socket.h"

namespace web {

// A TSL output's counts and the receiver that names it.
struct CTslCounts {
    std::string strOutput; // "host:port"
    std::shared_ptr<const COutputSocket::Counters> pCounters;
};

// Where the metrics come from; the link's counts outlive the server.
struct CMetricsSources {
    const CLinkCounters* pLink = nullptr;
    std::vector<CTslCounts> tsl;
};

// The figures of this process: CPU seconds, resident and virtual memory, start time, open and
// most descriptors, from /proc; zero where the kernel does not say.
struct CProcessFigures {
    double dCpuSeconds = 0;
    double dResidentBytes = 0;
    double dVirtualBytes = 0;
    double dStartTime = 0; // seconds since the epoch
    double dMaxFds = 0;
    static CProcessFigures Read();
};

// The whole exposition: link (up, state, connects, resets by cause, downloads with their
// durations, frames, unanswered heartbeat periods), web clients, TSL packets per output and
// the process. bLive is the link's liveness as the pages have it.
std::string MetricsText(const CMetricsSources& sources, bool bLive, int nWebClients,
                        const CProcessFigures& process);

} // namespace web
