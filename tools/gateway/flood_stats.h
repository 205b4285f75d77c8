// Figures of a live flood: acknowledged frames per second and per-frame ack latency.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

class CFloodStats {
public:
    using Clock = std::chrono::steady_clock;

    void Start(Clock::time_point tp) { m_tpStart = tp; }
    void Record(Clock::duration latency);
    std::size_t Count() const { return m_latencies.size(); }
    // "flood: frames=N rate=R/s median_us=M p99_us=P", timed from Start to tpEnd.
    std::string Line(Clock::time_point tpEnd) const;

private:
    Clock::time_point m_tpStart;
    std::vector<std::int64_t> m_latencies; // microseconds
};
