// The options that answer at once: --help and --version print to stdout and end with 0, before
// the toolkit, a window or a socket starts (so they work without a display server).
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <sys/wait.h>

#include <unistd.h>

#include "app/command_line.h"
#include "platform/app_env.h"
#include "tests/support/test_support.h"

namespace {

// An exit of -1 stands for a run that could not be started or did not exit by itself, so it can
// never pass for one of the program's own statuses.
struct RunResult {
    int nExit = -1;
    std::string strOut;
    std::string strErr;
};

// Runs the display's executable (beside this test) with no display server at all: were it to
// start the toolkit it would fail to find one and end with an error.
RunResult RunDisplay(const std::string& args) {
    // mkstemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal. Only the name is needed afterwards; the shell opens the file itself.
    char errName[] = "/tmp/tavrin-cmdline-XXXXXX";
    const int errFd = mkstemp(errName);
    if (errFd >= 0) {
        close(errFd);
    }
    // The arguments go in unquoted, so the shell splits them and one string can carry several
    // options. Naming the xcb platform makes Qt look for an X server, which the two removed
    // variables no longer offer. popen hands back stdout only, so stderr goes to the file.
    const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb " +
                                AfxGetModuleDirectory() + "/tavrin " + args + " 2>" + errName;
    RunResult result;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return result;
    }
    std::array<char, 4096> buffer{};
    std::size_t n = 0;
    // Reading goes on until the end of the pipe, so output longer than the buffer is kept whole
    // and the child is not left blocked on a full pipe when pclose waits for it.
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
        result.strOut.append(buffer.data(), n);
    }
    // pclose waits for the command to end, so the stderr file is complete only after this call and
    // is read below it.
    const int status = pclose(pipe);
    // pclose gives a wait status, not an exit code: the code has to be taken out of it, and only
    // after a normal exit.
    result.nExit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.strErr = testing_support::ReadFile(errName);
    unlink(errName);
    return result;
}

// When both options are given the first one answers, so --version --help prints the version. A
// settings file named beside them need not exist.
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
        // Only the first line is compared. Were there no line end, find would give npos and substr
        // would take the whole output, so the comparison still holds good.
        EXPECT_EQ(r.strOut.substr(0, r.strOut.find('\n')), c.firstLine);
    }
    // The usage names the option, the default file beside the executable and the manual.
    const std::string usage = RunDisplay("--help").strOut;
    // The parts about exit statuses include their leading blanks and one line break, so they pin
    // the layout of that list as well as its words. Reflowing the usage text means changing them
    // here too.
    for (const std::string& part : {std::string("-f FILE.ini"),
                                    std::string("--version"),
                                    AfxGetModuleDirectory() + "/VNX.INI",
                                    std::string("README.md"),
                                    std::string("[Display]"),
                                    std::string("--headless -f FILE.ini"),
                                    std::string("SIGTERM"),
                                    std::string("[Setup]"),
                                    std::string("[Display]"),
                                    std::string("[Wall]"),
                                    std::string("[TSL]"),
                                    std::string("[Web]"),
                                    std::string("[MQTT]"),
                                    std::string("[Source]"),
                                    std::string("  0  stopped on request"),
                                    std::string("  1  could not start"),
                                    std::string("  2  settings error"),
                                    std::string("does not\n     restart it"),
                                    std::string("  3  fault at run time"),
                                    std::string("mqtt-password")}) {
        EXPECT_NE(usage.find(part), std::string::npos) << part;
    }
}

// One unknown option outweighs everything else on the line, wherever it stands: --help --bogus is
// refused, not answered, and a good -f does not help.
TEST(CommandLine, AnUnknownOptionEndsItBeforeAnythingStarts) {
    // Without a display server a display that went on would end with 1, not 2.
    for (const char* pszArgs : {"--headles -f /tmp/a.ini", "-f /tmp/a.ini --headles",
                                "--help --bogus", "-- -f /tmp/a.ini"}) {
        SCOPED_TRACE(pszArgs);
        const RunResult r = RunDisplay(pszArgs);
        EXPECT_EQ(r.nExit, EXIT_SETTINGS_FAULT);
        EXPECT_EQ(r.strOut, "");
        // The expected name is worked out from the arguments. The bare -- must come last, as a
        // search for it would also match every longer option.
        const std::string option =
            std::string(pszArgs).find("--headles") != std::string::npos ? "--headles"
            : std::string(pszArgs).find("--bogus") != std::string::npos ? "--bogus"
                                                                        : "--";
        // rfind with position 0 can match only at the very start, so this checks that stderr
        // begins with these lines. The rest of the usage may follow them.
        EXPECT_EQ(r.strErr.rfind("tavrin: unknown option '" + option +
                                     "'; nothing was started\n"
                                     "Usage: tavrin [-f FILE.ini]\n",
                                 0),
                  0u)
            << r.strErr;
    }
}

// The result is the offending argument exactly as it was typed, or an empty string when there is
// none. The match is exact to the letter, so --Headless is unknown although --headless is an
// option.
TEST(CommandLine, UnknownOptionsAreThoseOutsideTheSettingsFilesName) {
    struct Case {
        std::vector<const char*> argv;
        std::string strUnknown;
    };
    const Case cases[] = {
        {{"tavrin"}, ""},
        {{"tavrin", "--headless", "-f", "a.ini", "--help", "--version"}, ""},
        {{"tavrin", "-platform", "offscreen", "-f", "a.ini"}, ""},
        {{"tavrin", "--headles", "-f", "a.ini"}, "--headles"},
        {{"tavrin", "--Headless"}, "--Headless"},
        {{"tavrin", "--"}, "--"},
        // After -f, the arguments are the file's name when that name is taken...
        {{"tavrin", "-f", "--odd.ini"}, ""},
        {{"tavrin", "-f", "My", "--odd.ini"}, ""},
        {{"tavrin", "--headless", "-f", "--odd.ini"}, ""},
        // ...and options when it is not (the file would be ignored).
        {{"tavrin", "-f", "a.ini", "--headles"}, "--headles"},
        {{"tavrin", "a.ini", "--x"}, "--x"},
        // Single-dash words are left to the -f rules and the toolkit, as before.
        {{"tavrin", "-headless", "-F", "a.ini"}, ""},
    };
    for (const Case& c : cases) {
        // These argument lists have no null pointer at their end, so the function has to go by the
        // count it is given.
        EXPECT_EQ(UnknownOption(static_cast<int>(c.argv.size()), c.argv.data()), c.strUnknown)
            << c.argv.back();
    }
}

// RUN says only that neither help nor the version was asked for. It does not approve the
// arguments: --helpme gives RUN here, and refusing unknown options is the work of UnknownOption. A
// word after -f that belongs to the file's name, such as --help.ini, is not an option either.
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

// The function edits the list in place: it removes every --headless, closes the gaps and lowers
// the count. With the option given twice, three arguments become one.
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
        // The option is taken from a list of writable char pointers, so the constant case is
        // copied first. The pointers below lead into these strings, so storage must not grow or be
        // changed while argv is in use.
        std::vector<std::string> storage = c.args;
        std::vector<char*> argv;
        for (std::string& arg : storage) {
            argv.push_back(arg.data());
        }
        // A real argv ends with a null pointer that the count leaves out; the list is built the
        // same way.
        argv.push_back(nullptr);
        int argc = static_cast<int>(storage.size());
        EXPECT_EQ(TakeHeadlessOption(&argc, argv.data()), c.bHeadless);
        // This has to stop the test when it fails, as a count that is too large would make the
        // loop below read past the end of rest.
        ASSERT_EQ(argc, static_cast<int>(c.rest.size()));
        for (int i = 0; i < argc; ++i) {
            EXPECT_EQ(argv[i], c.rest[i]);
        }
        // The closing null pointer must move up with the arguments, since code that walks argv up
        // to the null would otherwise meet leftovers.
        EXPECT_EQ(argv[argc], nullptr);
    }
}

} // namespace
