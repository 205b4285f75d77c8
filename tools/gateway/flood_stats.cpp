/*
 * Collects one latency per acknowledged frame, cut to whole microseconds, and at the end turns
 * them into one line with count, rate, median and 99th percentile.
 */
#include "tools/gateway/flood_stats.h"

#include <algorithm>
#include <cstdio>

void CFloodStats::Record(Clock::duration latency) {
    m_latencies.push_back(std::chrono::duration_cast<std::chrono::microseconds>(latency).count());
}

std::string CFloodStats::Line(Clock::time_point tpEnd) const {
    std::vector<std::int64_t> sorted = m_latencies;
    std::sort(sorted.begin(), sorted.end());
    const std::size_t n = sorted.size();
    const double seconds = std::chrono::duration<double>(tpEnd - m_tpStart).count();
    const double rate = seconds > 0 ? static_cast<double>(n) / seconds : 0;
    // Nearest-rank percentiles.
    const std::int64_t median = n ? sorted[(n - 1) / 2] : 0;
    // Takes 99% of n, rounded up, as a 1-based rank: n = 100 reads sorted[98], n = 1 reads
    // sorted[0].
    const std::int64_t p99 = n ? sorted[(n * 99 + 99) / 100 - 1] : 0;
    char line[160];
    std::snprintf(line, sizeof line, "flood: frames=%zu rate=%.0f/s median_us=%lld p99_us=%lld", n,
                  rate, static_cast<long long>(median), static_cast<long long>(p99));
    return line;
}
