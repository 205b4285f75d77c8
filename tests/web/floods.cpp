/*
 * Builds the table of floods and drives them against a server from one thread. RunFloods connects
 * the clients one after another, sends each its opening, then goes round them in passes of
 * non-blocking sends, so a full socket does not hold up the others. ResidentBytes stands apart and
 * reads a process's memory from /proc.
 */
#include "tests/web/floods.h"

#include <unistd.h>

#include <fstream>
#include <memory>
#include <thread>

#include "tests/web/raw_client.h"

namespace web_test {

std::vector<CFlood> Floods() {
    const std::string get = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    std::string pipelined;
    for (int i = 0; i < 50; ++i) {
        pipelined += get;
    }
    std::string pings;
    // A ping may carry at most 125 bytes; masked, each frame is 2 + 4 + 125 = 131 bytes, so one
    // piece is 32 * 131 = 4192.
    for (int i = 0; i < 32; ++i) {
        pings += ClientFrame(0x9, std::string(125, 'p'));
    }
    return {
        {"blank lines", "", std::string(4096, '\n') + std::string(2048, '\r')},
        {"a huge declared body",
         "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1500000000\r\n\r\n",
         std::string(16384, 'b')},
        {"a chunked body",
         "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n",
         "1000\r\n" + std::string(4096, 'c') + "\r\n"},
        {"a header without end",
         "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-A: ", std::string(4096, 'a')},
        {"pipelined requests, never read", "", pipelined},
        {"pings, pongs never read", UpgradeRequest("/ws"), pings},
    };
}

bool RunFloods(std::uint16_t port, const std::vector<CFlood>& floods, int nEach,
               std::chrono::milliseconds duration, const std::function<void()>& sample,
               std::string* pOpen) {
    struct Conn {
        // Points into the caller's vector, which must stay unchanged during the run.
        const CFlood* pFlood;
        std::unique_ptr<CRawClient> pClient;
        bool bDone = false;
    };
    std::vector<Conn> conns;
    for (const CFlood& flood : floods) {
        for (int i = 0; i < nEach; ++i) {
            auto pClient = std::make_unique<CRawClient>(port);
            pClient->SendAll(flood.opening);
            conns.push_back({&flood, std::move(pClient)});
        }
    }
    const auto end = std::chrono::steady_clock::now() + duration;
    bool bAllDone = false;
    while (std::chrono::steady_clock::now() < end && !bAllDone) {
        bAllDone = true;
        for (Conn& conn : conns) {
            if (!conn.bDone && !conn.pClient->SendSome(conn.pFlood->repeat)) {
                conn.bDone = true;
            }
            // One open connection clears this for the whole pass, so the loop ends early only once
            // all are done.
            bAllDone = bAllDone && conn.bDone;
        }
        sample();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (const Conn& conn : conns) {
        if (!conn.bDone) {
            *pOpen += std::string(conn.pFlood->name) + "; ";
        }
    }
    return bAllDone;
}

std::int64_t ResidentBytes(int pid) {
    std::ifstream statm(pid == 0 ? std::string("/proc/self/statm")
                                 : "/proc/" + std::to_string(pid) + "/statm");
    // statm counts in pages, total size first, then resident; if it cannot be read, both stay 0
    // and so does the result.
    std::int64_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

} // namespace web_test
