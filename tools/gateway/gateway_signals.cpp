#include "tools/gateway/gateway_signals.h"

#include <csignal>

namespace {

volatile std::sig_atomic_t g_bStopRequested = 0;

void OnStopSignal(int) {
    g_bStopRequested = 1;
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
    return g_bStopRequested != 0;
}
