// Runs the built tavrin-gateway as a child process and collects its stdout and stderr lines
// on a reader thread, so that a verbose gateway never blocks on a full pipe.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

class CGatewayProcess {
public:
    CGatewayProcess() = default;
    ~CGatewayProcess();
    CGatewayProcess(const CGatewayProcess&) = delete;
    CGatewayProcess& operator=(const CGatewayProcess&) = delete;

    // Starts the gateway with these arguments after --port 0 --max-seconds 20.
    bool Start(const std::vector<std::string>& args);
    // The port from the "listening on 127.0.0.1:PORT" line, or 0 when none came.
    int WaitForPort();
    // The ports of the first n "listening on" lines, in order (fewer when they did not come).
    std::vector<int> WaitForPorts(std::size_t n);
    // The port from the "control on 127.0.0.1:PORT" line, or 0 when none came.
    int WaitForControl();
    // True once a line containing text has been printed (from the start), within timeoutMs.
    bool WaitForLine(const std::string& text, int timeoutMs);
    bool HasLine(const std::string& text);
    // The exit code once the process ends by itself within timeoutMs, else -1.
    int WaitExit(int timeoutMs);
    bool Running() const { return m_nPid > 0; }
    // SIGTERM to our child, then its exit code (-1 if it had to be killed).
    int Stop();

private:
    void ReadOutput(int fd);

    pid_t m_nPid = -1;
    std::thread m_reader;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<std::string> m_lines;
    bool m_bEof = false;
};
