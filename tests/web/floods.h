// The hostile clients of the web server's tests, as a table: each sends an opening once and
// then one piece over and over, as fast as the server takes it, never reading an answer.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace web_test {

struct CFlood {
    const char* name;
    std::string opening;
    std::string repeat;
};

std::vector<CFlood> Floods();

// Runs each flood from nEach connections to 127.0.0.1:port for at most the given time, calling
// sample() about every millisecond; true when the server ended every connection (closed or
// reset). *pOpen names the floods whose connections were still open.
bool RunFloods(std::uint16_t port, const std::vector<CFlood>& floods, int nEach,
               std::chrono::milliseconds duration, const std::function<void()>& sample,
               std::string* pOpen);

// The resident memory of a process (self when pid is 0), in bytes.
std::int64_t ResidentBytes(int pid = 0);

} // namespace web_test
