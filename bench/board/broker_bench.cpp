// CPU a broker-fed display costs one message from the hub, with 1 and with 2,048 watches
// (every destination of levels 1 and 2): the message is handed to the source as the client's
// thread hands it, and the board behind a plain host reads it.
//   BM_BrokerTally      a tally of the main crosspoint's source changes;
//   BM_BrokerRoute      the main crosspoint is routed to another source and back (a change of
//                       subscriptions each time).
// Both must stay flat as watches are added.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <memory>
#include <string>

#include "image/board_host.h"
#include "mqtt/broker_source.h"

namespace {

class CSink : public IWatchConsumer {
public:
    void OnWatchesChanged(const CWatchBoard&, std::span<const int>) override {}
    void OnLinkChanged(const CWatchBoard&) override {}
};

struct CFixture {
    explicit CFixture(int watches) {
        for (int i = 1; i < watches; ++i) {
            board().AddWatch(&sink, CrosspointWatch{1 + i % MAX_NUMBER, 1 + i / MAX_NUMBER, 1,
                                                    false});
        }
        board().AddConsumer(&sink);
        MqttSourceSettings settings;
        settings.strPrefix = "hub";
        source = std::make_unique<CBrokerSource>(settings);
        std::string error;
        source->Start(host, &error, false);
        source->OnMqttConnected();
        Send("status", "online");
        // Every watched crosspoint routed, sources 1-1024 named and tallied.
        for (int level = 1; level <= 2; ++level) {
            for (int d = 1; d <= MAX_NUMBER; ++d) {
                Send("xpt/" + std::to_string(level) + "/" + std::to_string(d), std::to_string(d));
            }
        }
        source->OnMqttMessagesTaken();
        for (int s = 1; s <= MAX_NUMBER; ++s) {
            Send("source/" + std::to_string(s), R"({"name":"CAM)" + std::to_string(s) + "\"}");
            Send("tally/1/" + std::to_string(s), "0");
        }
        Beat();
    }
    CWatchBoard& board() { return host.Board(); }
    void Send(const std::string& rest, const std::string& payload) {
        source->OnMqttMessage("hub/" + rest, payload, false);
    }
    void Beat() {
        Send("link", R"({"state":"live","live":true,"seq":)" + std::to_string(++seq) + "}");
        source->OnMqttMessagesTaken();
    }
    CBoardHost host;
    CSink sink;
    std::unique_ptr<CBrokerSource> source;
    int seq = 0;
};

void BM_BrokerTally(benchmark::State& state) {
    CFixture f(static_cast<int>(state.range(0)));
    int n = 0;
    for (auto _ : state) {
        f.Send("tally/1/1", std::to_string(++n % 4));
        f.source->OnMqttMessagesTaken();
    }
    state.counters["entries"] = f.board().Entries();
    state.counters["live"] = f.board().Live() ? 1 : 0;
}
BENCHMARK(BM_BrokerTally)->Arg(1)->Arg(2048);

void BM_BrokerRoute(benchmark::State& state) {
    CFixture f(static_cast<int>(state.range(0)));
    int n = 0;
    for (auto _ : state) {
        f.Send("xpt/1/1", std::to_string(++n % 2 == 0 ? 1 : 2));
        f.source->OnMqttMessagesTaken();
    }
    state.counters["entries"] = f.board().Entries();
}
BENCHMARK(BM_BrokerRoute)->Arg(1)->Arg(2048);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
