// The sources of a display that fails over between them ([Source] with several hubs, brokers
// or its own gateway link first): each source's state, the one shown, and how often the shown
// one changed. Kept by the window's thread, read by every scrape and health request.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace web {

struct CSourceCounts {
    static constexpr int MAX_SOURCES = 72;
    // In priority order; fixed once the sources start.
    std::vector<std::string> names;
    std::array<std::atomic<int>, MAX_SOURCES> states{};    // LinkState
    std::array<std::atomic<bool>, MAX_SOURCES> usable{};   // could be shown now
    std::atomic<int> nActive{-1};                          // -1: none yet
    std::atomic<std::uint64_t> nSwitches{0};
};

// The counts /metrics and /healthz show (none by default); the failover sets them as it starts
// and clears them as it stops.
void SetSourceCounts(std::shared_ptr<const CSourceCounts> pCounts);
// The lines of the exposition about the sources (empty without them).
std::string SourceMetricsText();
// A source other than the best one serves: true, with "via <name> (standby)".
bool SourceDegraded(std::string* pWhy);

} // namespace web
