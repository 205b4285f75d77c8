// The command line: the -f option that names the settings file, and the options that answer
// at once (--help, --version) before a window, a socket or the toolkit starts.
#pragma once

#include <string>

enum class EStartAction { RUN, HELP, VERSION };

// What argv asks for: help or version when any argument is exactly -h, --help or --version
// (the first of them wins); otherwise the display runs.
EStartAction StartActionFor(int argc, const char* const* argv);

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
