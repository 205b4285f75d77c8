// tavrin-bench-mqtt-subs PORT TOPIC SUBSCRIBERS MEASURE_S HOLD_S GATEWAY_LOG
//
// Connects SUBSCRIBERS MQTT clients to the broker on 127.0.0.1:PORT, each subscribed to TOPIC
// (QoS 0, as a tally light would), and prints "ready" once every one has the topic's retained
// value. It then follows them for MEASURE_S seconds and prints, for every tally flip the
// gateway logged meanwhile (GATEWAY_LOG, "flip: n=K value=V t_us=T" on the monotonic clock),
// the time it took to reach each subscriber:
//   "mqtt: subscribers=N flips=F samples=K missed=M p50_ms=A p99_ms=B max_ms=C"
// Then it keeps the clients connected for HOLD_S seconds more and ends.
// A payload is a tally value ("0".."3") or a display's JSON, whose "red" and "green" make one.
// All clients share one poll loop: the client side must cost far less than the hub and broker.
#include <mosquitto.h>
#include <poll.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::int64_t NowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch())
        .count();
}

struct Subscriber {
    mosquitto* pClient = nullptr;
    bool bReady = false;
    int nValue = -1;
    std::vector<std::pair<std::int64_t, int>> changes; // (time, value)
};

const char* g_pszTopic = nullptr;
int g_nReady = 0;
volatile std::sig_atomic_t g_bStop = 0;

int ValueOf(const char* p, int len) {
    const std::string text(p, static_cast<std::size_t>(len));
    if (!text.empty() && text[0] == '{') {
        const bool bRed = text.find("\"red\":true") != std::string::npos;
        const bool bGreen = text.find("\"green\":true") != std::string::npos;
        return (bRed ? 2 : 0) | (bGreen ? 1 : 0); // as the tally topic: bit 1 red, bit 0 green
    }
    return text.empty() ? -1 : std::atoi(text.c_str());
}

void OnConnect(mosquitto* pClient, void*, int rc) {
    if (rc == 0) {
        mosquitto_subscribe(pClient, nullptr, g_pszTopic, 0);
    }
}

void OnMessage(mosquitto*, void* pObj, const mosquitto_message* pMsg) {
    auto& sub = *static_cast<Subscriber*>(pObj);
    const int value = ValueOf(static_cast<const char*>(pMsg->payload), pMsg->payloadlen);
    if (!sub.bReady) {
        sub.bReady = true;
        ++g_nReady;
    }
    if (value >= 0 && value != sub.nValue) {
        sub.nValue = value;
        sub.changes.emplace_back(NowUs(), value);
    }
}

double Percentile(std::vector<double> v, double q) {
    if (v.empty()) {
        return 0;
    }
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(q * (v.size() - 1) + 0.5))];
}

void Report(const std::vector<Subscriber>& subs, const std::string& gatewayLog,
            std::int64_t readyAt, std::int64_t measureEnd) {
    std::ifstream log(gatewayLog);
    std::string line;
    std::vector<std::pair<std::int64_t, int>> flips;
    while (std::getline(log, line)) {
        const auto at = line.find("t_us=");
        const auto v = line.find("value=");
        if (line.rfind("flip:", 0) == 0 && at != std::string::npos && v != std::string::npos) {
            const std::int64_t t = std::atoll(line.c_str() + at + 5);
            if (t >= readyAt && t <= measureEnd - 1'000'000) {
                flips.emplace_back(t, std::atoi(line.c_str() + v + 6));
            }
        }
    }
    std::vector<double> ms;
    int missed = 0;
    for (const Subscriber& sub : subs) {
        for (const auto& [t, value] : flips) {
            // The first change to the flip's value after it was sent.
            auto it = std::lower_bound(sub.changes.begin(), sub.changes.end(),
                                       std::make_pair(t, -1));
            while (it != sub.changes.end() && it->second != value) {
                ++it;
            }
            if (it == sub.changes.end()) {
                ++missed;
            } else {
                ms.push_back(static_cast<double>(it->first - t) / 1000.0);
            }
        }
    }
    std::printf("mqtt: subscribers=%zu flips=%zu samples=%zu missed=%d p50_ms=%.1f "
                "p99_ms=%.1f max_ms=%.1f\n",
                subs.size(), flips.size(), ms.size(), missed, Percentile(ms, 0.5),
                Percentile(ms, 0.99), ms.empty() ? 0.0 : *std::max_element(ms.begin(), ms.end()));
    std::printf("hold\n");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 7) {
        std::fprintf(stderr, "usage: %s PORT TOPIC SUBSCRIBERS MEASURE_S HOLD_S GATEWAY_LOG\n",
                     argv[0]);
        return 2;
    }
    const int port = std::atoi(argv[1]);
    g_pszTopic = argv[2];
    const int nSubs = std::atoi(argv[3]);
    const double measure = std::atof(argv[4]);
    const double hold = std::atof(argv[5]);
    const std::string gatewayLog = argv[6];
    std::signal(SIGTERM, [](int) { g_bStop = 1; });
    std::signal(SIGINT, [](int) { g_bStop = 1; });
    rlimit lim{};
    getrlimit(RLIMIT_NOFILE, &lim);
    lim.rlim_cur = lim.rlim_max;
    setrlimit(RLIMIT_NOFILE, &lim);

    mosquitto_lib_init();
    std::vector<Subscriber> subs(static_cast<std::size_t>(nSubs));
    for (int i = 0; i < nSubs; ++i) {
        Subscriber& sub = subs[static_cast<std::size_t>(i)];
        const std::string id = "bench-sub-" + std::to_string(i);
        sub.pClient = mosquitto_new(id.c_str(), true, &sub);
        if (sub.pClient == nullptr) {
            std::fprintf(stderr, "subscriber %d: no client\n", i);
            return 1;
        }
        mosquitto_connect_callback_set(sub.pClient, OnConnect);
        mosquitto_message_callback_set(sub.pClient, OnMessage);
        const int rc = mosquitto_connect(sub.pClient, "127.0.0.1", port, 60);
        if (rc != MOSQ_ERR_SUCCESS) {
            std::fprintf(stderr, "subscriber %d: %s\n", i, mosquitto_strerror(rc));
            return 1;
        }
    }
    const std::int64_t start = NowUs();
    std::int64_t readyAt = 0, measureEnd = 0, holdEnd = 0;
    std::vector<pollfd> fds(subs.size());
    while (g_bStop == 0) {
        const std::int64_t now = NowUs();
        if (readyAt == 0 && g_nReady == nSubs) {
            readyAt = now;
            measureEnd = readyAt + static_cast<std::int64_t>(measure * 1e6);
            std::printf("ready\n");
            std::fflush(stdout);
        }
        if (readyAt == 0 && now - start > 120'000'000) {
            std::fprintf(stderr, "only %d of %d subscribers ready\n", g_nReady, nSubs);
            return 1;
        }
        if (measureEnd != 0 && now > measureEnd && holdEnd == 0) {
            Report(subs, gatewayLog, readyAt, measureEnd);
            holdEnd = now + static_cast<std::int64_t>(hold * 1e6);
        }
        if (holdEnd != 0 && now > holdEnd) {
            break;
        }
        for (std::size_t i = 0; i < subs.size(); ++i) {
            fds[i].fd = mosquitto_socket(subs[i].pClient);
            fds[i].events = static_cast<short>(POLLIN | (mosquitto_want_write(subs[i].pClient) ? POLLOUT : 0));
            fds[i].revents = 0;
        }
        poll(fds.data(), fds.size(), 100);
        for (std::size_t i = 0; i < subs.size(); ++i) {
            mosquitto* pClient = subs[i].pClient;
            if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) {
                if (mosquitto_loop_read(pClient, 1) != MOSQ_ERR_SUCCESS) {
                    std::fprintf(stderr, "subscriber %zu: dropped by the broker\n", i);
                    return 1;
                }
            }
            if (fds[i].revents & POLLOUT) {
                mosquitto_loop_write(pClient, 1);
            }
            mosquitto_loop_misc(pClient);
        }
    }
    for (Subscriber& sub : subs) {
        mosquitto_disconnect(sub.pClient);
        mosquitto_destroy(sub.pClient);
    }
    mosquitto_lib_cleanup();
    return 0;
}
