/*
 * Launches the gateway with stdout and stderr joined in one pipe and lets a test wait for its
 * output or its exit. A reader thread splits the output into lines, appends them to a list under
 * the mutex and wakes the waiters, which search that list from its start. End of output wakes them
 * too, so a wait ends early when the child dies. The process id is positive only until the child
 * is reaped.
 */
#include "tests/tools/gateway_process.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

int ExitCode(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

// The child must end before the join, because the reader leaves its loop only when the pipe
// reports end of file.
CGatewayProcess::~CGatewayProcess() {
    if (m_nPid > 0)
        Stop();
    if (m_reader.joinable())
        m_reader.join();
}

bool CGatewayProcess::Start(const std::vector<std::string>& args) {
    std::vector<std::string> all = {TAVRIN_GATEWAY_PATH, "--port", "0", "--max-seconds", "20"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv points into the strings of all, which must stay unchanged until the spawn returns.
    for (std::string& arg : all)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    int pipeFds[2];
    // With O_CLOEXEC the child keeps only the dup2 copies. The parent closes its own write end
    // after the spawn, as end of file comes only once no write end is open.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
    const int rc = posix_spawn(&m_nPid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (rc != 0) {
        // The pid is unspecified after a failed spawn; a positive leftover would make Stop()
        // signal a foreign process.
        m_nPid = -1;
        ::close(pipeFds[0]);
        return false;
    }
    m_reader = std::thread(&CGatewayProcess::ReadOutput, this, pipeFds[0]);
    return true;
}

void CGatewayProcess::ReadOutput(int fd) {
    std::string partial;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) {
        // Text after the last newline waits for the next read: "ab\ncd" stores "ab" and keeps
        // "cd".
        partial.append(buffer, static_cast<std::size_t>(n));
        std::size_t eol;
        std::lock_guard<std::mutex> lock(m_mutex);
        while ((eol = partial.find('\n')) != std::string::npos) {
            m_lines.push_back(partial.substr(0, eol));
            partial.erase(0, eol + 1);
        }
        m_cv.notify_all();
    }
    ::close(fd);
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!partial.empty())
        m_lines.push_back(partial);
    m_bEof = true;
    m_cv.notify_all();
}

bool CGatewayProcess::HasLine(const std::string& text) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const std::string& line : m_lines)
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

bool CGatewayProcess::WaitForLine(const std::string& text, int timeoutMs) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // Lines are only appended, so seen lets each wake-up search just the new ones. It stops at a
    // match, which is how the final comparison tells a match from end of output.
    std::size_t seen = 0;
    return m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        for (; seen < m_lines.size(); ++seen)
            if (m_lines[seen].find(text) != std::string::npos)
                return true;
        return m_bEof;
    }) && seen < m_lines.size();
}

int CGatewayProcess::WaitForPort() {
    const std::string prefix = "listening on 127.0.0.1:";
    if (!WaitForLine(prefix, 5000))
        return 0;
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const std::string& line : m_lines)
        if (line.rfind(prefix, 0) == 0)
            return std::stoi(line.substr(prefix.size()));
    return 0;
}

std::vector<int> CGatewayProcess::WaitForPorts(std::size_t n) {
    const std::string prefix = "listening on 127.0.0.1:";
    std::vector<int> ports;
    std::unique_lock<std::mutex> lock(m_mutex);
    m_cv.wait_for(lock, std::chrono::seconds(5), [&] {
        // The predicate runs at every wake-up and rescans all lines, so without this ports would
        // be counted twice.
        ports.clear();
        for (const std::string& line : m_lines)
            if (line.rfind(prefix, 0) == 0)
                ports.push_back(std::stoi(line.substr(prefix.size())));
        return ports.size() >= n || m_bEof;
    });
    return ports;
}

int CGatewayProcess::WaitForControl() {
    const std::string prefix = "control on 127.0.0.1:";
    if (!WaitForLine(prefix, 5000))
        return 0;
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const std::string& line : m_lines)
        if (line.rfind(prefix, 0) == 0)
            return std::stoi(line.substr(prefix.size()));
    return 0;
}

int CGatewayProcess::WaitExit(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (m_nPid > 0) {
        int status = 0;
        if (::waitpid(m_nPid, &status, WNOHANG) == m_nPid) {
            // Once reaped, the pid may be reused by the system, so it must not be signalled or
            // waited for again.
            m_nPid = -1;
            return ExitCode(status);
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

int CGatewayProcess::Stop() {
    if (m_nPid <= 0)
        return -1;
    ::kill(m_nPid, SIGTERM);
    const int code = WaitExit(5000);
    // Still positive means the wait timed out. SIGKILL cannot be ignored, so the blocking waitpid
    // returns.
    if (m_nPid > 0) {
        ::kill(m_nPid, SIGKILL);
        ::waitpid(m_nPid, nullptr, 0);
        m_nPid = -1;
    }
    return code;
}
