// The command line: the -f option that names the settings file, --headless, the options that
// answer at once (--help, --version) before a window, a socket or the toolkit starts, and the
// program's exit statuses.
#pragma once

#include <string>

enum class EStartAction { RUN, HELP, VERSION };

// What argv asks for: help or version when any argument is exactly -h, --help or --version
// (the first of them wins); otherwise the display runs.
EStartAction StartActionFor(int argc, const char* const* argv);

// The first argument that starts with "--" and is none of the program's options (--help,
// --version, --headless), or empty. Such a typo must not run the display on the default file
// and the built-in gateway address. Arguments that make up the name of a settings file after
// -f ("-f --odd.ini") are not options.
std::string UnknownOption(int argc, const char* const* argv);
// What a bad command line prints on stderr: the argument, the usage, where help is.
std::string BadOptionText(const std::string& strOption);

// Takes every --headless out of argv (the rest moves up, *pArgc shrinks, argv stays
// null-terminated); true when there was one. What remains is the command line of the window.
bool TakeHeadlessOption(int* pArgc, char** argv);

// The exit statuses: how the program ended. A service manager restarts on the faults and
// leaves a stop on request alone; a settings fault is not worth a restart (it fails the same
// way every time) and an output fault may be (a port still held by the previous run).
inline constexpr int EXIT_STOPPED = 0;        // on request: window closed, SIGTERM or SIGINT
inline constexpr int EXIT_START_FAILED = 1;   // the application or its window could not start
inline constexpr int EXIT_SETTINGS_FAULT = 2; // a bad command line, or settings a hub cannot use
inline constexpr int EXIT_OUTPUT_FAULT = 3;   // --headless: a configured output could not start

// The version ("1.0"), and the line --version prints.
const char* TavrinVersion();
std::string VersionText();
// The usage text for --help; names the default settings file and where the manual is.
std::string UsageText(const std::string& strDefaultFile, const std::string& strManual);

// What the command line says about the settings file.
struct SettingsOption {
    bool bNamed = false;    // -f named a file (it may still be missing)
    std::string strPath;    // that file; absolute when a directory was given to resolve it
    std::string strIgnored; // why a command line that was not taken was ignored (else empty)
};

// Reads "-f <file>.ini" (the space optional, quotes removed) from the arguments joined by
// single spaces. A relative path is taken from strCurrentDir, as any Linux program does. Any
// other non-blank command line is ignored, and strIgnored says why.
SettingsOption ParseSettingsOption(const std::string& commandLine,
                                   const std::string& strCurrentDir);

// The current directory, or empty when it cannot be found (it was deleted).
std::string CurrentDirectory();
// The executable's folder, read without the toolkit (for --help, which starts nothing).
std::string ExecutableDirectory();
// The manual for --help: installed beside the program's share folder, else in the source tree.
std::string ManualPath(const std::string& strExecutableDir);
