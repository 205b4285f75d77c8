// A child process for the end-to-end tests: started with posix_spawn, its output going to a
// file, stopped by its process id with SIGTERM (SIGKILL after a grace period).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace e2e {

class CChildProcess {
public:
    CChildProcess() = default;
    ~CChildProcess() { Stop(); }
    CChildProcess(const CChildProcess&) = delete;
    CChildProcess& operator=(const CChildProcess&) = delete;

    // Hands fd to the next started process as its descriptor 3.
    void PassDescriptor(int fd) { m_nPassFd = fd; }
    // Starts argv[0] with the environment of this process plus env (an empty value removes
    // the variable). stdout and stderr go to logPath. False when it cannot start.
    bool Start(const std::vector<std::string>& argv, const std::string& logPath,
               const std::map<std::string, std::string>& env = {});
    // SIGTERM, then SIGKILL when it has not ended within the grace period; returns the exit
    // status as waitpid reports it (-1 when nothing ran).
    int Stop(std::chrono::milliseconds grace = std::chrono::milliseconds(3000));
    // True while the process has not ended (reaps it when it has).
    bool Running();
    pid_t Pid() const { return m_pid; }
    int Status() const { return m_nStatus; }
    // Everything it has written so far.
    std::string Output() const;
    // Waits until its output contains text; true when it did within the timeout.
    bool WaitForOutput(const std::string& text, std::chrono::milliseconds timeout) const;

private:
    pid_t m_pid = -1;
    int m_nPassFd = -1;
    int m_nStatus = -1;
    std::string m_strLog;
};

} // namespace e2e
