/*
 * Runs a program as a child process with its output captured in a log file, so that a test can
 * wait for some text and then stop it. Start puts the child's id in m_pid; Running and Stop set it
 * back to -1 once they have collected the exit, and keep the raw wait status, not a plain exit
 * code, in m_nStatus. Output and WaitForOutput work from the log alone, so they still serve after
 * the child has ended.
 */
#include "tests/e2e/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace e2e {

namespace {

// An entry in env replaces the inherited variable of that name, and an empty value removes it:
// A="1" gives A=1, A="" drops A.
std::vector<std::string> MergedEnvironment(const std::map<std::string, std::string>& env) {
    std::vector<std::string> merged;
    for (char** p = environ; *p != nullptr; ++p) {
        const std::string entry(*p);
        const std::string name = entry.substr(0, entry.find('='));
        if (env.find(name) == env.end()) {
            merged.push_back(entry);
        }
    }
    for (const auto& [name, value] : env) {
        if (!value.empty()) {
            merged.push_back(name + "=" + value);
        }
    }
    return merged;
}

// The pointers borrow the strings' buffers, so the vector must outlive them unchanged; the closing
// null marks the end of the list for posix_spawn.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& s : strings) {
        pointers.push_back(s.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

} // namespace

bool CChildProcess::Start(const std::vector<std::string>& argv, const std::string& logPath,
                          const std::map<std::string, std::string>& env) {
    if (m_pid > 0 || argv.empty()) {
        return false;
    }
    m_strLog = logPath;
    std::vector<std::string> args = argv;
    std::vector<std::string> environment = MergedEnvironment(env);
    std::vector<char*> argp = Pointers(args);
    std::vector<char*> envp = Pointers(environment);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Must follow the opening of the log on stdout, because the actions run in the order they were
    // added; stderr then shares the log and its write position.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    if (m_nPassFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, m_nPassFd, 3);
    }
    // Its own process group, so that a terminal's Ctrl+C reaches only the test runner.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    const int rc = posix_spawn(&m_pid, argp[0], &actions, &attr, argp.data(), envp.data());
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        // A failed spawn leaves the id unspecified; -1 lets Start be called again.
        m_pid = -1;
        return false;
    }
    m_nStatus = -1;
    return true;
}

bool CChildProcess::Running() {
    if (m_pid <= 0) {
        return false;
    }
    int status = 0;
    const pid_t r = waitpid(m_pid, &status, WNOHANG);
    if (r == m_pid) {
        m_nStatus = status;
        m_pid = -1;
        return false;
    }
    return r == 0;
}

int CChildProcess::Stop(std::chrono::milliseconds grace) {
    if (m_pid <= 0) {
        return m_nStatus;
    }
    kill(m_pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + grace;
    while (Running()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(m_pid, SIGKILL);
            int status = 0;
            // SIGKILL cannot be caught or ignored, so a blocking wait serves to collect the child.
            waitpid(m_pid, &status, 0);
            m_nStatus = status;
            m_pid = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return m_nStatus;
}

std::string CChildProcess::Output() const {
    std::ifstream in(m_strLog);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool CChildProcess::WaitForOutput(const std::string& text,
                                  std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Searching before looking at the clock gives even a zero timeout one try.
        if (Output().find(text) != std::string::npos) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

} // namespace e2e
