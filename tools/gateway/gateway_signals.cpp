#include "tools/gateway/gateway_signals.h"

#include <atomic>
#include <csignal>

namespace {

// Read by every connection's thread: an atomic (lock-free, so safe in a signal handler).
std::atomic<bool> g_bStopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void OnStopSignal(int) {
    g_bStopRequested = true;
}

} // namespace

// Without SA_RESTART, so that a poll() in progress returns at once with EINTR.
void InstallStopHandlers() {
    struct sigaction action = {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

bool StopRequested() {
    return g_bStopRequested.load();
}
