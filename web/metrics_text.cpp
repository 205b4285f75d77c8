/*
 * Renders counters and process figures as one text that a Prometheus scrape can read. The caller
 * passes the result of CProcessFigures::Read to MetricsText, which appends family after family to
 * a single string: a header from Family, then its samples. Link and output counts arrive through
 * CMetricsSources, while MQTT sessions come from a mutex-guarded list that publishers enter with
 * AddMqttSessionCounts and leave with RemoveMqttSessionCounts. The counts are atomics read with
 * relaxed loads, so a scrape does not hold up the threads that write them, and two figures in one
 * text may be from slightly different moments.
 */
#include "web/metrics_text.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

#include "web/source_metrics.h"

namespace web {

namespace {

// A state missing from this list would get no sample, and while the link was in it the whole state
// family would read 0.
constexpr LinkState ALL_STATES[] = {
    LinkState::WAITING,       LinkState::CONNECTING, LinkState::DOWNLOADING, LinkState::LIVE,
    LinkState::PRIMARY_ERROR, LinkState::ERROR,      LinkState::CLOSED};

// Relaxed order is enough because a count is shown on its own: nothing is concluded from it about
// other memory.
std::uint64_t Get(const CLinkCounters::Count& count) {
    return count.load(std::memory_order_relaxed);
}

// Appends the HELP and TYPE lines of a family.
void Family(std::string& out, const char* pszName, const char* pszType, const char* pszHelp) {
    out += "# HELP ";
    out += pszName;
    out += ' ';
    out += pszHelp;
    // The HELP line ends here, so the help text must hold no line break: the rest would start a
    // line of its own.
    out += "\n# TYPE ";
    out += pszName;
    out += ' ';
    out += pszType;
    out += '\n';
}

// Appends one whole line, so calls can follow one another directly. Name x, value 3 and label
// a="1" give x{a="1"} 3; without labels the braces are left out. Label values must come already
// escaped.
void Sample(std::string& out, const char* pszName, std::uint64_t value,
            const std::string& labels = std::string()) {
    out += pszName;
    if (!labels.empty()) {
        out += '{' + labels + '}';
    }
    out += ' ' + std::to_string(value) + '\n';
}

// Seventeen significant digits let a double be read back exactly, at the price of texts such as
// 0.10000000000000001 for 0.1. The longest result is 24 characters, which the buffer holds.
void SampleReal(std::string& out, const char* pszName, double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", value);
    out += pszName;
    out += ' ';
    out += text;
    out += '\n';
}

// A label value with the three characters the format escapes.
std::string LabelValue(const std::string& text) {
    // One pass over the input, so a backslash added here is not escaped again: a"b becomes a\"b. A
    // line break becomes a backslash and the letter n, which keeps the sample on one line.
    std::string out;
    for (const char c : text) {
        if (c == '\\' || c == '"') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else {
            out += c;
        }
    }
    return out;
}

// Seconds since the epoch at which the process started: the boot time plus the start tick.
double StartTime() {
    std::ifstream stat("/proc/stat");
    std::string line;
    double boot = 0;
    while (std::getline(stat, line)) {
        // The prefix is six characters long, so the number starts at offset 6.
        if (line.rfind("btime ", 0) == 0) {
            boot = std::strtod(line.c_str() + 6, nullptr);
            break;
        }
    }
    std::ifstream self("/proc/self/stat");
    std::string text((std::istreambuf_iterator<char>(self)), std::istreambuf_iterator<char>());
    // The process name stands in parentheses and may itself hold a closing one, so the fields are
    // counted from the last.
    const auto close = text.rfind(')');
    // Without a boot time the start tick alone would give a moment near 1970, so 0 stands for not
    // known.
    if (boot == 0 || close == std::string::npos) {
        return 0;
    }
    // Skips the parenthesis and the blank after it, so the first word read is field 3, the state.
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    // Fields from the third on: the start time is the 22nd.
    for (int i = 3; i <= 22 && fields >> field; ++i) {
        if (i == 22) {
            // The start tick counts from boot: with a boot time of 1000, a tick of 250 and 100
            // ticks a second the result is 1002.5.
            return boot +
                   std::strtod(field.c_str(), nullptr) / static_cast<double>(sysconf(_SC_CLK_TCK));
        }
    }
    return 0;
}

} // namespace

// The stat file and the descriptor limit are read independently, so when one fails the other's
// figures are still filled in.
CProcessFigures CProcessFigures::Read() {
    CProcessFigures figures;
    // The start time never changes: read once.
    static const double s_dStart = StartTime();
    figures.dStartTime = s_dStart;
    // Zeroed so that a file that cannot be opened leaves an empty text, in which no parenthesis is
    // found and the parsing is skipped.
    char text[1024] = {};
    if (FILE* pFile = std::fopen("/proc/self/stat", "r")) {
        // One byte is kept back for the terminator that the string functions below rely on.
        const std::size_t n = std::fread(text, 1, sizeof text - 1, pFile);
        std::fclose(pFile);
        text[n] = '\0';
    }
    // After the name in parentheses (which may hold blanks): state, then fields 4 on.
    if (const char* p = std::strrchr(text, ')')) {
        unsigned long long utime = 0, stime = 0, vsize = 0;
        long long rss = 0;
        // The starred conversions skip a field and are not counted, so the result is 4 when utime,
        // stime, vsize and rss (fields 14, 15, 23 and 24) were all read; with fewer, the figures
        // stay zero. Leaving out one skipped field would shift those after it.
        if (std::sscanf(p + 2,
                        "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu %*d %*d %*d %*d %*d "
                        "%*d %*u %llu %lld",
                        &utime, &stime, &vsize, &rss) == 4) {
            const double tck = static_cast<double>(sysconf(_SC_CLK_TCK));
            // Both times are in clock ticks: 250 user and 50 system ticks at 100 a second give 3
            // seconds.
            figures.dCpuSeconds = static_cast<double>(utime + stime) / tck;
            figures.dVirtualBytes = static_cast<double>(vsize);
            // Resident memory is given in pages, unlike the virtual size, which is in bytes: 1000
            // pages of 4096 bytes are 4096000.
            figures.dResidentBytes =
                static_cast<double>(rss) * static_cast<double>(sysconf(_SC_PAGESIZE));
        }
    }
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        // The soft limit, at which opening a descriptor fails, not the hard one up to which it may
        // be raised.
        figures.dMaxFds = static_cast<double>(limit.rlim_cur);
    }
    return figures;
}

namespace {

// The label is escaped and built once, on entry; the shared pointer keeps the counts alive while a
// scrape still reads them.
struct CMqttSession {
    std::string strLabel; // broker="host:port"
    std::shared_ptr<const CMqttSessionCounts> pCounts;
};
// Guards the list, not the counts behind it, which are atomics.
std::mutex g_csMqtt;
std::vector<CMqttSession> g_mqtt; // in the order the sessions started

void MqttLines(std::string& out) {
    std::vector<CMqttSession> sessions;
    {
        std::lock_guard<std::mutex> lock(g_csMqtt);
        // Copied under the lock and rendered outside it, so a publisher that starts or stops does
        // not wait for the text. The copied pointers stay valid even if a session is removed
        // meanwhile.
        sessions = g_mqtt;
    }
    // Without a session not even the headers are written.
    if (sessions.empty()) {
        return;
    }
    // A family's samples stay together: each family lists every broker.
    Family(out, "tavrin_mqtt_state", "gauge",
           "Each MQTT session's state, by broker: 1 for the current one.");
    // Indexed by nState, so the order must be that of its numbers. State 1 gives the samples 0, 1,
    // 0; a number outside 0 to 2 would give three zeros.
    const char* const states[] = {"stopped", "connecting", "connected"};
    for (const CMqttSession& s : sessions) {
        const int state = s.pCounts->nState.load(std::memory_order_relaxed);
        for (int i = 0; i < 3; ++i) {
            Sample(out, "tavrin_mqtt_state", i == state ? 1u : 0u,
                   s.strLabel + ",state=\"" + states[i] + '"');
        }
    }
    // Pairs a counter's name and help with a pointer to its member, so one loop writes them all
    // and a further counter needs one more entry.
    const struct {
        const char* pszName;
        const char* pszHelp;
        const std::atomic<std::uint64_t> CMqttSessionCounts::*pCount;
    } families[] = {
        {"tavrin_mqtt_connects_total", "Sessions the broker accepted.",
         &CMqttSessionCounts::nConnects},
        {"tavrin_mqtt_losses_total", "Accepted sessions that ended without a stop.",
         &CMqttSessionCounts::nLosses},
        {"tavrin_mqtt_takeovers_total",
         "Sessions taken over by another client with the same ClientId.",
         &CMqttSessionCounts::nTakeovers},
        {"tavrin_mqtt_published_total", "Messages the broker acknowledged.",
         &CMqttSessionCounts::nPublished},
        {"tavrin_mqtt_received_total", "Messages taken from the broker.",
         &CMqttSessionCounts::nReceived},
        {"tavrin_mqtt_oversize_total", "Messages from the broker ignored as too large.",
         &CMqttSessionCounts::nOversize},
        {"tavrin_mqtt_refused_subscriptions_total", "Subscriptions the broker refused.",
         &CMqttSessionCounts::nRefusedSubscriptions},
        {"tavrin_mqtt_reasserts_total",
         "Times another client wrote the hub's status or link and the hub wrote its own again.",
         &CMqttSessionCounts::nReasserts},
    };
    for (const auto& f : families) {
        Family(out, f.pszName, "counter", f.pszHelp);
        for (const CMqttSession& s : sessions) {
            Sample(out, f.pszName, ((*s.pCounts).*(f.pCount)).load(std::memory_order_relaxed),
                   s.strLabel);
        }
    }
}

} // namespace

// A null pointer is refused here, which lets MqttLines follow the pointers unchecked. Nothing
// looks for an entry already there, so a broker's old session must be removed before its next one
// is added, or its samples would appear twice.
void AddMqttSessionCounts(const std::string& strBroker,
                          std::shared_ptr<const CMqttSessionCounts> pCounts) {
    if (!pCounts) {
        return;
    }
    std::lock_guard<std::mutex> lock(g_csMqtt);
    g_mqtt.push_back({"broker=\"" + LabelValue(strBroker) + '"', std::move(pCounts)});
}

// Finds the session by the address of its counts, not by broker, so the caller passes the pointer
// it added. The others keep their order, and a pointer not in the list changes nothing.
void RemoveMqttSessionCounts(const CMqttSessionCounts* pCounts) {
    std::lock_guard<std::mutex> lock(g_csMqtt);
    g_mqtt.erase(
        std::remove_if(g_mqtt.begin(), g_mqtt.end(),
                       [pCounts](const CMqttSession& s) { return s.pCounts.get() == pCounts; }),
        g_mqtt.end());
}

// The link's families need a non-null pLink and the TSL ones a non-empty list; the up gauge, web
// clients and process figures are written regardless.
std::string MetricsText(const CMetricsSources& sources, bool bLive, int nWebClients,
                        const CProcessFigures& process) {
    std::string out;
    out.reserve(8192);
    Family(out, "tavrin_link_up", "gauge", "1 while the router link is live, else 0.");
    Sample(out, "tavrin_link_up", bLive ? 1u : 0u);
    if (const CLinkCounters* p = sources.pLink) {
        const auto state = static_cast<LinkState>(p->nState.load(std::memory_order_relaxed));
        Family(out, "tavrin_link_state", "gauge", "The link's state: 1 for the current one.");
        for (const LinkState s : ALL_STATES) {
            Sample(out, "tavrin_link_state", s == state ? 1u : 0u,
                   std::string("state=\"") + LinkStateWord(s) + '"');
        }
        Family(out, "tavrin_link_connect_requests_total", "counter",
               "Connect requests made to the gateway.");
        Sample(out, "tavrin_link_connect_requests_total", Get(p->nConnectRequests));
        Family(out, "tavrin_link_connects_total", "counter", "Connections made to the gateway.");
        Sample(out, "tavrin_link_connects_total", Get(p->nConnects));
        Family(out, "tavrin_link_resets_total", "counter",
               "Times the link was lost or started over, by cause.");
        // The index pairs a count with its name, so both arrays must keep the same order of
        // causes.
        for (int i = 0; i < LINK_RESET_CAUSES; ++i) {
            Sample(out, "tavrin_link_resets_total", Get(p->resets[i]),
                   std::string("cause=\"") + LINK_RESET_NAMES[i] + '"');
        }
        Family(out, "tavrin_link_downloads_total", "counter", "Router image downloads completed.");
        Sample(out, "tavrin_link_downloads_total", Get(p->nDownloads));
        Family(out, "tavrin_link_download_duration_seconds", "histogram",
               "Time from the image request to the download's last message.");
        std::uint64_t cumulative = 0;
        // Runs one step past the bounds, for the last bucket, labelled +Inf. A bucket is shown
        // with those below it added, as the format requires: stored counts of 2, 3 and 1 appear as
        // 2, 5 and 6.
        for (std::size_t i = 0; i <= DOWNLOAD_BUCKETS_MS.size(); ++i) {
            cumulative += Get(p->downloadBuckets[i]);
            char le[32];
            if (i < DOWNLOAD_BUCKETS_MS.size()) {
                // Bounds are kept in milliseconds and shown in seconds: 2500 becomes 2.5.
                std::snprintf(le, sizeof le, "le=\"%g\"", DOWNLOAD_BUCKETS_MS[i] / 1000.0);
            } else {
                std::snprintf(le, sizeof le, "le=\"+Inf\"");
            }
            Sample(out, "tavrin_link_download_duration_seconds_bucket", cumulative, le);
        }
        SampleReal(out, "tavrin_link_download_duration_seconds_sum",
                   static_cast<double>(Get(p->nDownloadMs)) / 1000.0);
        // Taken from the buckets just summed, not from nDownloads, so it equals the +Inf bucket
        // even if a download completes while the text is written.
        Sample(out, "tavrin_link_download_duration_seconds_count", cumulative);
        Family(out, "tavrin_link_frames_received_total", "counter",
               "Frames received from the gateway.");
        Sample(out, "tavrin_link_frames_received_total", Get(p->nFramesReceived));
        Family(out, "tavrin_link_frames_answered_total", "counter",
               "Frames acknowledged to the gateway.");
        Sample(out, "tavrin_link_frames_answered_total", Get(p->nFramesAnswered));
        Family(out, "tavrin_link_unanswered_heartbeat_periods_total", "counter",
               "Heartbeat periods that ended without an acknowledgement.");
        Sample(out, "tavrin_link_unanswered_heartbeat_periods_total", Get(p->nUnansweredPeriods));
    }
    MqttLines(out);
    // Appended as it comes, so it must end with a line break for the next header to start a line.
    out += SourceMetricsText();
    Family(out, "tavrin_web_clients", "gauge", "Pages connected over WebSocket.");
    // A negative number cast to unsigned would show as a huge count (-1 as 18446744073709551615),
    // so it is raised to 0.
    Sample(out, "tavrin_web_clients",
           static_cast<std::uint64_t>(nWebClients < 0 ? 0 : nWebClients));
    if (!sources.tsl.empty()) {
        const struct {
            const char* pszName;
            const char* pszHelp;
            std::atomic<std::uint64_t> COutputSocket::Counters::*pCount;
        } tslFamilies[] = {
            {"tavrin_tsl_packets_sent_total", "TSL packets handed to the network whole.",
             &COutputSocket::Counters::nSent},
            {"tavrin_tsl_packets_dropped_total", "TSL datagrams the network refused (lost).",
             &COutputSocket::Counters::nDropped},
            {"tavrin_tsl_packets_refused_total",
             "TSL packets not taken for now (not connected, or the receiver is behind).",
             &COutputSocket::Counters::nRefused},
        };
        // Families outside, outputs inside: the samples of one family stay together under one
        // header.
        for (const auto& family : tslFamilies) {
            Family(out, family.pszName, "counter", family.pszHelp);
            for (const CTslCounts& tsl : sources.tsl) {
                // pCounters is followed unchecked, so an entry must come with its counts.
                Sample(out, family.pszName,
                       ((*tsl.pCounters).*family.pCount).load(std::memory_order_relaxed),
                       "output=\"" + LabelValue(tsl.strOutput) + '"');
            }
        }
    }
    // The names from here on are those Prometheus client libraries use for a process; ready-made
    // queries depend on them.
    Family(out, "process_cpu_seconds_total", "counter",
           "Total user and system CPU time spent in seconds.");
    SampleReal(out, "process_cpu_seconds_total", process.dCpuSeconds);
    Family(out, "process_resident_memory_bytes", "gauge", "Resident memory size in bytes.");
    SampleReal(out, "process_resident_memory_bytes", process.dResidentBytes);
    Family(out, "process_virtual_memory_bytes", "gauge", "Virtual memory size in bytes.");
    SampleReal(out, "process_virtual_memory_bytes", process.dVirtualBytes);
    Family(out, "process_start_time_seconds", "gauge",
           "Start time of the process since unix epoch in seconds.");
    SampleReal(out, "process_start_time_seconds", process.dStartTime);
    Family(out, "process_max_fds", "gauge", "Maximum number of open file descriptors.");
    SampleReal(out, "process_max_fds", process.dMaxFds);
    return out;
}

} // namespace web
