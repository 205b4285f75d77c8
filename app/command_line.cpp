/*
 * Turns the process's arguments into decisions made before the toolkit starts, and builds the
 * texts printed when the program answers at once. At start-up main first calls UnknownOption, so a
 * mistyped option is refused even beside --help; StartActionFor then picks help, version or run,
 * and TakeHeadlessOption edits argv last. ParseSettingsOption is the one reader of -f, and
 * UnknownOption calls it as well, so both agree on which arguments form a file name. The functions
 * share no state, and the directory and manual lookups report failure through fallback values.
 */
#include "app/command_line.h"

#include <filesystem>
#include <string_view>
#include <system_error>

namespace {

bool EndsWith(std::string_view text, std::string_view end) {
    // The length test comes first because the subtraction is unsigned: with a shorter text it
    // would wrap, and substr would throw.
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

bool EndsWithIni(std::string_view text) {
    return EndsWith(text, ".ini") || EndsWith(text, ".INI");
}

// Serves only to word a refusal: "a.Ini" passes here but not in EndsWithIni, so it is still not
// taken as a settings file.
bool EndsWithIniAnyCase(std::string_view text) {
    if (text.size() < 4) {
        return false;
    }
    std::string last(text.substr(text.size() - 4));
    for (char& c : last) {
        // Folds only the ASCII letters A to Z, so the result does not depend on the locale.
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return last == ".ini";
}

void TrimLeadingBlanks(std::string* pText) {
    const std::size_t start = pText->find_first_not_of(' ');
    // A text of blanks alone gives npos and is erased whole; an empty one stays empty.
    pText->erase(0, start == std::string::npos ? pText->size() : start);
}

// Why a path after -f is not taken as a settings file.
std::string WhyNotAFileName(const std::string& path) {
    // The tests run from the most specific reason to the most general, and the first match is
    // reported. The caller has already found that the path does not end in .ini or .INI.
    if (path.empty()) {
        return "-f names no file";
    }
    if (path.back() == ' ') {
        return "a blank follows the file name";
    }
    const std::size_t blank = path.find(' ');
    // Looks only at the part before the first blank: "a.ini b" has its blank at 5, and "a.ini" is
    // a complete name, so the rest is an extra word. "my file" falls through to the last reason.
    if (blank != std::string::npos && EndsWithIniAnyCase(path.substr(0, blank))) {
        return "more than one word follows -f";
    }
    if (EndsWithIniAnyCase(path)) {
        return "the file name must end in .ini or .INI exactly";
    }
    return "the file name does not end in .ini or .INI";
}

} // namespace

EStartAction StartActionFor(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        // A null entry is read as an empty argument, which matches no option.
        const std::string_view arg = argv[i] != nullptr ? argv[i] : "";
        if (arg == "-h" || arg == "--help") {
            return EStartAction::HELP;
        }
        if (arg == "--version") {
            return EStartAction::VERSION;
        }
    }
    return EStartAction::RUN;
}

namespace {

// -h is not listed because UnknownOption looks only for arguments that start with two dashes.
bool IsProgramOption(std::string_view arg) {
    return arg == "--help" || arg == "--version" || arg == "--headless";
}

} // namespace

std::string UnknownOption(int argc, const char* const* argv) {
    // The settings file's name runs from the first argument that begins with -f to the end,
    // as the window reads the command line; when that names a file, those arguments are its.
    int nFileStart = argc;
    for (int i = 1; i < argc; ++i) {
        // Matches on the first two characters, so "-fa.ini" with no space counts too.
        if (argv[i] != nullptr && std::string_view(argv[i]).substr(0, 2) == "-f") {
            std::string text;
            for (int j = i; j < argc; ++j) {
                // The program's own options are left out of the joined name, so "-f a.ini
                // --headless" is still tested as "-f a.ini".
                if (argv[j] != nullptr && !IsProgramOption(argv[j])) {
                    text += (text.empty() ? "" : " ") + std::string(argv[j]);
                }
            }
            // Only bNamed matters here, so no directory is given. For "-f --odd.ini" the name is
            // accepted and the scan below stops before it; for "-f a.ini --bad" the joined text
            // does not end in .ini, nFileStart stays at argc and --bad is reported.
            if (ParseSettingsOption(text, "").bNamed) {
                nFileStart = i;
            }
            // Only the first argument that begins with -f is tried, whether or not it named a
            // file.
            break;
        }
    }
    for (int i = 1; i < nFileStart; ++i) {
        const std::string_view arg = argv[i] != nullptr ? argv[i] : "";
        if (arg.substr(0, 2) == "--" && !IsProgramOption(arg)) {
            return std::string(arg);
        }
    }
    return std::string();
}

// The usage lines here are also written out in UsageText, so a changed option has to be edited in
// both.
std::string BadOptionText(const std::string& strOption) {
    return "tavrin: unknown option '" + strOption +
           "'; nothing was started\n"
           "Usage: tavrin [-f FILE.ini]\n"
           "       tavrin --headless -f FILE.ini\n"
           "       tavrin -h | --help | --version\n"
           "'tavrin --help' says more.\n";
}

bool TakeHeadlessOption(int* pArgc, char** argv) {
    bool bFound = false;
    // Starts at 1 so that the program name in argv[0] stays where it is.
    int nKept = 1;
    for (int i = 1; i < *pArgc; ++i) {
        if (argv[i] != nullptr && std::string_view(argv[i]) == "--headless") {
            bFound = true;
        } else {
            // Compacts in place: nKept never passes i, so no entry is overwritten before it has
            // been read.
            argv[nKept++] = argv[i];
        }
    }
    // Clears the slots left over at the end, which puts a null right after the last kept argument.
    // With nothing removed the loop does not run.
    for (int i = nKept; i < *pArgc; ++i) {
        argv[i] = nullptr;
    }
    *pArgc = nKept;
    return bFound;
}

const char* TavrinVersion() {
    return TAVRIN_VERSION;
}

std::string VersionText() {
    return std::string("tavrin ") + TavrinVersion() + "\n";
}

std::string UsageText(const std::string& strDefaultFile, const std::string& strManual) {
    // The exit statuses listed in this text repeat the EXIT_ constants by hand and must be kept in
    // step with them.
    std::string text =
        "Usage: tavrin [-f FILE.ini]\n"
        "       tavrin --headless -f FILE.ini\n"
        "       tavrin -h | --help | --version\n"
        "\n"
        "An under-monitor display with two tally lamps for a video router, fed by a\n"
        "gateway over TCP.\n"
        "\n"
        "  -f FILE.ini   read the settings from FILE.ini and save them there (the name ends\n"
        "                in .ini or .INI; a relative path is taken from the current folder)\n"
        "  --headless    run as a hub without a screen: the gateway link and the outputs of\n"
        "                the settings file ([Web], [TSL], ...), no window, no display server;\n"
        "                -f naming a readable file is required; [Wall] and a visible\n"
        "                [Display] are reported and left out\n"
        "  -h, --help    show this text and exit\n"
        "  --version     show the version and exit\n"
        "Any other argument that starts with -- is refused (exit status 2).\n"
        "\n"
        "Without -f the settings file is\n";
    text += "  " + strDefaultFile + "\n";
    text += "and the built-in defaults apply when it is missing. Anything else on the command\n"
            "line is ignored (the log on stderr says so) and that file is used.\n"
            "\n"
            "The settings file (INI) has these sections; each beyond [Setup] switches on what\n"
            "it names:\n"
            "  [Setup]    the gateway (IP, IPPort) and the crosspoint shown (Dst, LV, ID,\n"
            "             TALLY, DESCRIPTION)\n"
            "  [Display]  the window's mode, place, size and label, and how a tally that is\n"
            "             not live shows (StaleTally, for every output)\n"
            "  [Wall]     a wall of displays\n"
            "  [TSL]      TSL UMD output\n"
            "  [Web]      tally pages for browsers\n"
            "  [MQTT]     publishing the tallies to an MQTT broker\n"
            "  [Source]   the router's state from an MQTT broker instead of the gateway\n"
            "Keys and sections the program does not know, and lines it reads otherwise\n"
            "than they look, are reported in the log. The broker's password may come from\n"
            "a service credential: $CREDENTIALS_DIRECTORY/mqtt-password ([MQTT]) or\n"
            "source-password ([Source]), which wins over PasswordFile. The toolkit's own\n"
            "options (such as -platform offscreen) are accepted too.\n"
            "\n"
            "SIGTERM and SIGINT end the program as closing its window does. Exit status:\n"
            "  0  stopped on request (window closed, SIGTERM or SIGINT)\n"
            "  1  could not start (the toolkit or the window)\n"
            "  2  settings error: an unknown option, or with --headless no -f, a settings\n"
            "     file that cannot be read as text, no output configured, or a value a hub\n"
            "     cannot run with (IP, IPPort, CAFile, ...); the service unit does not\n"
            "     restart it\n"
            "  3  fault at run time: with --headless, a configured output could not start\n"
            "     (such as a [Web] address already in use); the service unit restarts it\n"
            "\n";
    text += "The manual: " + strManual + "\n";
    return text;
}

SettingsOption ParseSettingsOption(const std::string& commandLine,
                                   const std::string& strCurrentDir) {
    SettingsOption option;
    std::string text = commandLine;
    TrimLeadingBlanks(&text);
    if (text.empty()) {
        return option;
    }
    // Comparing at most two characters from position 0 is valid for a one-character text as well,
    // which simply does not match.
    if (text.compare(0, 2, "-f") != 0) {
        option.strIgnored = text.compare(0, 2, "-F") == 0
                                ? "the option is -f, in lower case"
                                : "only -f followed by a settings file is taken";
        return option;
    }
    text.erase(0, 2);
    TrimLeadingBlanks(&text);
    if (!text.empty() && text.front() == '"') {
        // Removes every quote, not just the outer pair, but only when the name opens with one: "my
        // wall.ini" in quotes becomes my wall.ini, with its inner blank kept.
        std::erase(text, '"');
    }
    if (!EndsWithIni(text)) {
        option.strIgnored = WhyNotAFileName(text);
        return option;
    }
    option.bNamed = true;
    option.strPath = text;
    // front() is valid because the suffix test above guarantees at least four characters.
    if (text.front() != '/' && !strCurrentDir.empty()) {
        // Resolved by text alone, without touching the disk, so the file may be missing:
        // "../a.ini" from /home/u gives /home/a.ini.
        option.strPath = (std::filesystem::path(strCurrentDir) / text).lexically_normal().string();
    }
    return option;
}

std::string CurrentDirectory() {
    std::error_code error;
    // The error_code overload reports a failure instead of throwing, and the empty result makes
    // ParseSettingsOption leave a relative path as it was.
    const std::filesystem::path dir = std::filesystem::current_path(error);
    return error ? std::string() : dir.string();
}

std::string ExecutableDirectory() {
    std::error_code error;
    // On Linux this link points at the running executable, so the answer does not depend on
    // argv[0] or the current folder.
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string(".") : exe.parent_path().string();
}

std::string ManualPath(const std::string& strExecutableDir) {
    const std::filesystem::path installed =
        std::filesystem::path(strExecutableDir) / ".." / TAVRIN_DOC_DIR / "README.md";
    std::error_code error;
    // A failed lookup counts as not installed and falls through to the source tree, whose path is
    // returned without a check that it exists.
    if (std::filesystem::is_regular_file(installed, error)) {
        return installed.lexically_normal().string();
    }
    return std::string(TAVRIN_SOURCE_DIR) + "/README.md";
}
