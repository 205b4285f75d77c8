// The options that answer at once: --help and --version print to stdout and end with 0, before
// the toolkit, a window or a socket starts (so they work without a display server).
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <sys/wait.h>

#include "app/command_line.h"
#include "platform/app_env.h"

namespace {

struct RunResult {
    int nExit = -1;
    std::string strOut;
};

// Runs the display's executable (beside this test) with no display server at all: were it to
// start the toolkit it would fail to find one and end with an error.
RunResult RunDisplay(const std::string& args) {
    const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb " +
                                AfxGetModuleDirectory() + "/tavrin " + args + " 2>/dev/null";
    RunResult result;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return result;
    }
    std::array<char, 4096> buffer{};
    std::size_t n = 0;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
        result.strOut.append(buffer.data(), n);
    }
    const int status = pclose(pipe);
    result.nExit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

TEST(CommandLine, HelpAndVersionAnswerWithoutStartingAnything) {
    struct Case {
        std::string args;
        std::string firstLine;
    };
    const Case cases[] = {
        {"--help", "Usage: tavrin [-f FILE.ini]"},
        {"-h", "Usage: tavrin [-f FILE.ini]"},
        {"-f /nonexistent/a.ini --help", "Usage: tavrin [-f FILE.ini]"},
        {"--version", std::string("tavrin ") + TavrinVersion()},
        {"-f a.ini --version --help", std::string("tavrin ") + TavrinVersion()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const RunResult r = RunDisplay(c.args);
        EXPECT_EQ(r.nExit, 0);
        EXPECT_EQ(r.strOut.substr(0, r.strOut.find('\n')), c.firstLine);
    }
    // The usage names the option, the default file beside the executable and the manual.
    const std::string usage = RunDisplay("--help").strOut;
    for (const std::string& part :
         {std::string("-f FILE.ini"), std::string("--version"),
          AfxGetModuleDirectory() + "/VNX.INI", std::string("README.md"), std::string("[Display]"),
          std::string("[Web]"), std::string("--headless -f FILE.ini"), std::string("SIGTERM"),
          std::string("  3  --headless: a configured output")}) {
        EXPECT_NE(usage.find(part), std::string::npos) << part;
    }
}

TEST(CommandLine, OnlyExactOptionsAnswerAtOnce) {
    struct Case {
        std::vector<const char*> argv;
        EStartAction eAction;
    };
    const Case cases[] = {
        {{"tavrin"}, EStartAction::RUN},
        {{"tavrin", "-f", "a.ini"}, EStartAction::RUN},
        {{"tavrin", "--helpme"}, EStartAction::RUN},
        {{"tavrin", "-H"}, EStartAction::RUN},
        {{"tavrin", "-f", "--help.ini"}, EStartAction::RUN},
        {{"tavrin", "-h"}, EStartAction::HELP},
        {{"tavrin", "-f", "a.ini", "--help"}, EStartAction::HELP},
        {{"tavrin", "--version", "-h"}, EStartAction::VERSION},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StartActionFor(static_cast<int>(c.argv.size()), c.argv.data()), c.eAction)
            << c.argv.back();
    }
}

TEST(CommandLine, HeadlessIsTakenOutOfTheWindowsCommandLine) {
    struct Case {
        std::vector<std::string> args;
        bool bHeadless;
        std::vector<std::string> rest;
    };
    const Case cases[] = {
        {{"tavrin", "-f", "a.ini"}, false, {"tavrin", "-f", "a.ini"}},
        {{"tavrin", "--headless", "-f", "a.ini"}, true, {"tavrin", "-f", "a.ini"}},
        {{"tavrin", "-f", "a.ini", "--headless"}, true, {"tavrin", "-f", "a.ini"}},
        {{"tavrin", "--headless", "--headless"}, true, {"tavrin"}},
        // Only the exact option: anything like it stays for the -f rules to refuse.
        {{"tavrin", "--Headless", "-headless"}, false, {"tavrin", "--Headless", "-headless"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> storage = c.args;
        std::vector<char*> argv;
        for (std::string& arg : storage) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        int argc = static_cast<int>(storage.size());
        EXPECT_EQ(TakeHeadlessOption(&argc, argv.data()), c.bHeadless);
        ASSERT_EQ(argc, static_cast<int>(c.rest.size()));
        for (int i = 0; i < argc; ++i) {
            EXPECT_EQ(argv[i], c.rest[i]);
        }
        EXPECT_EQ(argv[argc], nullptr);
    }
}

} // namespace
