/*
 * Turns the failover's source counts into metrics lines and a short health reason. The counts are
 * shared through one global pointer: SetSourceCounts swaps it, and the readers take a reference of
 * their own. The lock guards only the pointer, while the figures behind it are atomics that may
 * change during a read.
 */
#include "web/source_metrics.h"

#include <mutex>

#include "image/link_status.h"

namespace web {

namespace {

std::mutex g_lock;
std::shared_ptr<const CSourceCounts> g_pSources;

// The copy keeps the counts alive for a reader that is still formatting when SetSourceCounts
// clears them, and the lock is not held meanwhile.
std::shared_ptr<const CSourceCounts> Sources() {
    std::lock_guard<std::mutex> lock(g_lock);
    return g_pSources;
}

// A label value as the text format wants it.
std::string Label(const std::string& text) {
    std::string out;
    for (char c : text) {
        // An unescaped quote would end the label value early: a"b is written a\"b. A newline would
        // break the line and becomes a space.
        if (c == '\\' || c == '"') {
            out += '\\';
        }
        out += c == '\n' ? ' ' : c;
    }
    return out;
}

} // namespace

void SetSourceCounts(std::shared_ptr<const CSourceCounts> pCounts) {
    std::lock_guard<std::mutex> lock(g_lock);
    g_pSources = std::move(pCounts);
}

std::string SourceMetricsText() {
    const auto p = Sources();
    if (p == nullptr) {
        return {};
    }
    std::string text;
    // The names set the loops' range, so there must be no more than MAX_SOURCES of them.
    const int n = static_cast<int>(p->names.size());
    // Read once, so that one scrape cannot show two sources as active. At -1 each source gets 0.
    const int active = p->nActive.load(std::memory_order_relaxed);
    text += "# HELP tavrin_source_state Each source's link state, by its word (1 for the state it is in).\n"
            "# TYPE tavrin_source_state gauge\n";
    for (int i = 0; i < n; ++i) {
        const auto eState = static_cast<LinkState>(p->states[i].load(std::memory_order_relaxed));
        // One line per known state, 1 for the current one and 0 for the others, so a state that
        // was left drops to 0 instead of vanishing.
        for (const auto& [state, word] : LINK_STATE_WORDS) {
            text += "tavrin_source_state{source=\"" + Label(p->names[i]) + "\",priority=\"" +
                    std::to_string(i + 1) + "\",state=\"" + word + "\"} " +
                    (state == eState ? "1\n" : "0\n");
        }
    }
    text += "# HELP tavrin_source_usable Whether the source holds the router's state, is live and is heard from.\n"
            "# TYPE tavrin_source_usable gauge\n";
    for (int i = 0; i < n; ++i) {
        text += "tavrin_source_usable{source=\"" + Label(p->names[i]) + "\"} " +
                (p->usable[i].load(std::memory_order_relaxed) ? "1\n" : "0\n");
    }
    text += "# HELP tavrin_source_active The source the display shows.\n"
            "# TYPE tavrin_source_active gauge\n";
    for (int i = 0; i < n; ++i) {
        text += "tavrin_source_active{source=\"" + Label(p->names[i]) + "\"} " +
                (i == active ? "1\n" : "0\n");
    }
    text += "# HELP tavrin_source_switches_total Changes of the source the display shows.\n"
            "# TYPE tavrin_source_switches_total counter\n"
            "tavrin_source_switches_total " +
            std::to_string(p->nSwitches.load(std::memory_order_relaxed)) + "\n";
    return text;
}

bool SourceDegraded(std::string* pWhy) {
    const auto p = Sources();
    if (p == nullptr) {
        return false;
    }
    const int active = p->nActive.load(std::memory_order_relaxed);
    // Index 0 is the best source and -1 means none yet; neither is a standby. pWhy is left
    // untouched then. With names A and B, an active index of 1 gives "via B (standby)".
    if (active <= 0 || active >= static_cast<int>(p->names.size())) {
        return false;
    }
    *pWhy = "via " + p->names[active] + " (standby)";
    return true;
}

} // namespace web
