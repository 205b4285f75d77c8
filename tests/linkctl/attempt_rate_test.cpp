// Connect attempts against a gateway that refuses: how many a second, paced and unpaced.
// Counted from the namespace's TCP counters, so this runs alone (see CMakeLists.txt).
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "tests/linkctl/link_fixture.h"

using namespace std::chrono_literals;
using testing_support::SpinFor;
using testing_support::SpinUntil;

namespace {

// Connection attempts this network namespace has made so far (TCP ActiveOpens).
long ActiveOpens() {
    std::ifstream snmp("/proc/net/snmp");
    std::string header, values;
    while (std::getline(snmp, header) && std::getline(snmp, values)) {
        if (header.rfind("Tcp:", 0) != 0) {
            continue;
        }
        std::istringstream names(header), numbers(values);
        std::string name, number;
        while (names >> name && numbers >> number) {
            if (name == "ActiveOpens") {
                return std::stol(number);
            }
        }
    }
    return -1;
}

class RefusedAttemptRate : public LinkFixture {
protected:
    // Attempts per second against a port where nothing listens, with the given retry gap.
    double Measure(int gapMs) {
        const int port = m_peer.Port();
        m_peer.StopListening();
        LinkTiming timing = FastTiming();
        timing.nErrorRetryGapMs = gapMs;
        StartDisplay("", timing, false);
        EXPECT_TRUE(SpinUntil([&] { return PanelText() == "Connect Err"; }));
        const long before = ActiveOpens();
        SpinFor(3050ms);
        const long after = ActiveOpens();
        m_pDlg->DestroyWindow();
        m_pDlg.reset();
        m_peer.Listen(port);
        return (after - before) / 3.05;
    }
};

TEST_F(RefusedAttemptRate, AtMostOneAttemptPerSecond) {
    if (ActiveOpens() < 0) {
        GTEST_SKIP() << "no TCP counters here";
    }
    const double unpaced = Measure(0);
    const double paced = Measure(1000);
    RecordProperty("attempts_per_second_unpaced", std::to_string(unpaced));
    RecordProperty("attempts_per_second_paced", std::to_string(paced));
    std::printf("refused connects: %.0f attempts/s without pacing, %.1f with\n", unpaced, paced);
    EXPECT_LE(paced, 4 / 3.05); // a request each second: three, or four at the window's edges
    EXPECT_GE(paced, 2 / 3.05);
}

} // namespace
