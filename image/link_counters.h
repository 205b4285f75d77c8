// What the link has done since the display started, counted where it happens (the link log and
// the message handling, on the window's thread) and read from any thread: the web pages'
// metrics read them on the server's thread, so a scrape costs the link nothing.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "image/link_status.h"

// Why the link was started over.
enum class LinkReset {
    CONNECT_ERROR,  // a connect request failed
    RECEIVE_ERROR,  // a receive failed
    LINK_LOST,      // the connection broke
    GATEWAY_CLOSED, // the gateway closed the connection cleanly
    WATCHDOG,       // heartbeat periods went unanswered
    SETTINGS,       // a setup dialog applied new settings
};
inline constexpr int LINK_RESET_CAUSES = 6;
// The names the metrics give the causes, in the enum's order.
inline constexpr const char* LINK_RESET_NAMES[LINK_RESET_CAUSES] = {
    "connect_error", "receive_error", "link_lost", "gateway_closed", "watchdog", "settings"};

// Upper bounds of the download-duration buckets, in milliseconds; one more bucket holds the
// rest. A download on a quiet network takes well under a second; a loaded gateway seconds.
inline constexpr std::array<int, 9> DOWNLOAD_BUCKETS_MS = {100,  250,   500,   1000, 2500,
                                                           5000, 10000, 30000, 60000};

struct CLinkCounters {
    using Count = std::atomic<std::uint64_t>;

    std::atomic<int> nState{static_cast<int>(LinkState::WAITING)};
    Count nConnectRequests{0};
    Count nConnects{0}; // connections made
    std::array<Count, LINK_RESET_CAUSES> resets{};
    Count nDownloads{0}; // downloads completed, timed (asked for on this connection) or not
    // Downloads by duration: bucket i holds those up to DOWNLOAD_BUCKETS_MS[i] (not yet
    // cumulative), the last one the longer ones.
    std::array<Count, DOWNLOAD_BUCKETS_MS.size() + 1> downloadBuckets{};
    Count nDownloadMs{0}; // all timed downloads together
    Count nFramesReceived{0};
    // When the last read that held a frame came, on the steady clock (nanoseconds since its
    // epoch; 0: none yet): how long the gateway has been quiet, for a hub to pass on.
    std::atomic<std::int64_t> nLastFrameNs{0};
    Count nFramesAnswered{0};
    Count nUnansweredPeriods{0};

    void Add(Count& count, std::uint64_t n = 1) { count.fetch_add(n, std::memory_order_relaxed); }
    void Reset(LinkReset eCause) { Add(resets[static_cast<int>(eCause)]); }
    // A timed download's duration.
    void Download(std::uint64_t nMs) {
        std::size_t i = 0;
        while (i < DOWNLOAD_BUCKETS_MS.size() &&
               nMs > static_cast<std::uint64_t>(DOWNLOAD_BUCKETS_MS[i])) {
            ++i;
        }
        Add(downloadBuckets[i]);
        Add(nDownloadMs, nMs);
    }
};
