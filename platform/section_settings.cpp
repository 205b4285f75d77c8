/*
 * Turns the text values of one settings section into numbers, flags, choices, points and sizes,
 * and falls back when a value cannot be used. Each typed reader fetches its value through Text
 * with a marker for a missing key, so an absent key falls back silently while a present but
 * unusable one also adds a sentence to the problem list. ReportSettingsProblems later folds that
 * list, logs it and may queue one message box. Folding recognises alike problems by the
 * punctuation that Problem and Warn write, so their sentence format and ProblemKind have to change
 * together.
 */
#include "platform/section_settings.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <unordered_map>
#include <utility>

#include "platform/event_log.h"
#include "platform/msgbox.h"
#include "platform/profile.h"
#include "platform/winapp.h"
#include "platform/window_mode.h"

namespace {

// Values of these sections are read whole: a wall's tile list can be long, and no value can be
// longer than the largest settings file read at all.
constexpr std::size_t SECTION_VALUE_CHARS = PROFILE_MAX_FILE_SIZE + 1;
// Marks a missing key: no settings value can hold a line break.
const std::string kMissing = "\n";

// Both strings have to end together: "on" against "one" leaves the loop at i = 2 with 'e' still to
// come and is unequal. The casts are needed because tolower is undefined for negative char values.
bool EqualsNoCase(const std::string& a, const char* b) {
    std::size_t i = 0;
    for (; i < a.size() && b[i] != '\0'; ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return i == a.size() && b[i] == '\0';
}

// A whole number with optional blanks around it, as the whole of text.
bool ParseWhole(std::string text, int* pValue) {
    const std::size_t first = text.find_first_not_of(' ');
    const std::size_t last = text.find_last_not_of(' ');
    if (first == std::string::npos) {
        return false;
    }
    // A first non-blank was found, so last is valid too and the trimmed text has at least one
    // character, which front() below relies on.
    text = text.substr(first, last - first + 1);
    // from_chars takes a minus sign but no plus, so a leading '+' is stepped over here: "+5" gives
    // 5.
    const char* begin = text.data() + (text.front() == '+' ? 1 : 0);
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(begin, end, *pValue);
    // Reaching end rules out trailing characters, as in "12px"; a number too large for int arrives
    // as an error in ec.
    return ec == std::errc() && ptr == end && begin != end;
}

// Two whole numbers separated by one of the separators.
bool ParsePair(const std::string& text, const char* pszSeparators, int* pFirst, int* pSecond) {
    // A second separator makes the text unusable, so "1,2,3" fails and does not pass as 1 and 2.
    // *pFirst may already be written when the second number fails; callers therefore parse into a
    // local and copy it only on success.
    const std::size_t at = text.find_first_of(pszSeparators);
    return at != std::string::npos &&
           text.find_first_of(pszSeparators, at + 1) == std::string::npos &&
           ParseWhole(text.substr(0, at), pFirst) && ParseWhole(text.substr(at + 1), pSecond);
}

} // namespace

// The problem list is borrowed, so it must outlive this reader. Null is allowed: values are then
// read with the same fallbacks but nothing is recorded.
CSectionSettings::CSectionSettings(std::string strFile, std::string strSection,
                                   std::vector<std::string>* pProblems)
    : m_strFile(std::move(strFile)), m_strSection(std::move(strSection)), m_pProblems(pProblems) {}

bool CSectionSettings::Present() const {
    return HasPrivateProfileSection(m_strSection, m_strFile);
}

bool CSectionSettings::Has(const std::string& key) const {
    return GetPrivateProfileString(m_strSection, key, kMissing, m_strFile, SECTION_VALUE_CHARS) !=
           kMissing;
}

// Passing kMissing as def hands the marker back, which lets the typed readers tell a missing key
// from a value that happens to equal their default.
std::string CSectionSettings::Text(const std::string& key, const std::string& def) const {
    std::string value =
        GetPrivateProfileString(m_strSection, key, kMissing, m_strFile, SECTION_VALUE_CHARS);
    return value == kMissing ? def : value;
}

int CSectionSettings::Int(const std::string& key, int def, int min, int max) const {
    const std::string value = Text(key, kMissing);
    if (value == kMissing) {
        return def;
    }
    int n = 0;
    const char* end = value.data() + value.size();
    // The whole value must be consumed, without ParseWhole's allowance for a plus sign: "+5" is a
    // problem here. def is returned as given, without a check against min and max.
    const auto [ptr, ec] = std::from_chars(value.data(), end, n);
    if (ec != std::errc() || ptr != end || n < min || n > max) {
        Problem(key, value,
                "not a whole number from " + std::to_string(min) + " to " + std::to_string(max),
                std::to_string(def));
        return def;
    }
    return n;
}

bool CSectionSettings::Bool(const std::string& key, bool def) const {
    const std::string value = Text(key, kMissing);
    if (value == kMissing) {
        return def;
    }
    for (const char* yes : {"1", "yes", "on", "true"}) {
        if (EqualsNoCase(value, yes)) {
            return true;
        }
    }
    for (const char* no : {"0", "no", "off", "false"}) {
        if (EqualsNoCase(value, no)) {
            return false;
        }
    }
    Problem(key, value, "not 0 or 1", def ? "1" : "0");
    return def;
}

// The result is a position in choices, so reordering a caller's list changes what its numbers
// mean: with "left", "right", the value RIGHT gives 1. def must be a valid index, because the
// problem text looks up its name.
int CSectionSettings::Choice(const std::string& key, std::initializer_list<const char*> choices,
                             int def) const {
    const std::string value = Text(key, kMissing);
    if (value == kMissing) {
        return def;
    }
    std::string list;
    int i = 0;
    for (const char* choice : choices) {
        if (EqualsNoCase(value, choice)) {
            return i;
        }
        // The list grows during the search, so it is complete exactly when no choice matched and
        // the message needs it.
        list += (i == 0 ? "" : ", ") + std::string(choice);
        ++i;
    }
    Problem(key, value, "not one of " + list, choices.begin()[def]);
    return def;
}

bool CSectionSettings::Position(const std::string& key, CPoint* pPoint,
                                const std::string& used) const {
    const std::string value = Text(key, kMissing);
    if (value == kMissing) {
        return false;
    }
    CPoint point;
    if (!ParsePair(value, ",", &point.x, &point.y)) {
        Problem(key, value, "not a place x,y in pixels", used);
        return false;
    }
    for (int i = 0; i < GetMonitorCount(); ++i) {
        CRect rc;
        // Right and bottom are exclusive: on a monitor spanning x 0 to 1920, 1919 is accepted and
        // 1920 can only match another monitor. *pPoint is written only on a match, so the caller's
        // own place survives a failure.
        if (GetMonitorRect(i, &rc) && point.x >= rc.left && point.x < rc.right &&
            point.y >= rc.top && point.y < rc.bottom) {
            *pPoint = point;
            return true;
        }
    }
    Problem(key, value, "not on any monitor (" + std::to_string(GetMonitorCount()) + " found)",
            used);
    return false;
}

bool CSectionSettings::Extent(const std::string& key, CSize* pSize, int nMin, int nMax,
                              const std::string& used) const {
    const std::string value = Text(key, kMissing);
    if (value == kMissing) {
        return false;
    }
    CSize size;
    // Both sides share the same limits, and parsing comes first so that the comparisons see
    // numbers really read. *pSize stays untouched on failure.
    if (!ParsePair(value, "xX", &size.cx, &size.cy) || size.cx < nMin || size.cx > nMax ||
        size.cy < nMin || size.cy > nMax) {
        const std::string min = std::to_string(nMin);
        const std::string max = std::to_string(nMax);
        Problem(key, value,
                "not a size WIDTHxHEIGHT from " + min + "x" + min + " to " + max + "x" + max, used);
        return false;
    }
    *pSize = size;
    return true;
}

// Const because only the borrowed list changes. A typical entry is "[A] n=99: not a whole number
// from 1 to 10; 5 is used instead."
void CSectionSettings::Problem(const std::string& key, const std::string& value,
                               const std::string& what, const std::string& used,
                               bool bPlural) const {
    if (m_pProblems != nullptr) {
        m_pProblems->push_back("[" + m_strSection + "] " + key + "=" + value + ": " + what + "; " +
                               used + (bPlural ? " are" : " is") + " used instead.");
    }
}

void CSectionSettings::Warn(const std::string& key, const std::string& value,
                            const std::string& what) const {
    if (m_pProblems != nullptr) {
        m_pProblems->push_back("[" + m_strSection + "] " + key + "=" + value + ": " + what + ".");
    }
}

namespace {

// Problems alike: the same "[Section] key" and the same words after the value. The value is
// left out of the comparison (it is what differs between alike problems); a value that holds
// ": " itself only makes its problem look unlike the others.
std::string ProblemKind(const std::string& problem) {
    // For "[A] n=99: bad; 5 is used instead." the head is "[A] n" and the words start at the last
    // ": ", so the same entry with n=77 gets the same kind.
    const std::size_t nWords = problem.rfind(": ");
    const std::size_t nEquals = problem.find('=');
    const std::size_t nHead = std::min(nEquals, problem.find(": "));
    // Text without ": " is its own kind and folds only with exact copies.
    if (nWords == std::string::npos || nHead == std::string::npos) {
        return problem;
    }
    return problem.substr(0, nHead) + "\n" + problem.substr(nWords);
}

} // namespace

std::vector<std::string> FoldProblems(const std::vector<std::string>& problems) {
    struct SKind {
        std::size_t nShown = 0;
        std::size_t nMore = 0;
        // An index, because folded may reallocate while it grows and a pointer would dangle.
        std::size_t nAt = 0; // where the last shown one is in the result
    };
    std::unordered_map<std::string, SKind> kinds;
    std::vector<std::string> folded;
    for (const std::string& problem : problems) {
        SKind& kind = kinds[ProblemKind(problem)];
        if (kind.nShown < SHOWN_ALIKE_PROBLEMS) {
            ++kind.nShown;
            kind.nAt = folded.size();
            folded.push_back(problem);
        } else {
            ++kind.nMore;
        }
    }
    // The map's order is arbitrary but harmless, since each kind extends only its own line. Five
    // alike problems show three, the third ending "(and 2 more like it)". SHOWN_ALIKE_PROBLEMS
    // must stay at least 1, or no line would exist at nAt.
    for (const auto& [key, kind] : kinds) {
        if (kind.nMore > 0) {
            folded[kind.nAt] += " (and " + GroupDigits(kind.nMore) + " more like it)";
        }
    }
    return folded;
}

void ReportSettingsProblems(const std::vector<std::string>& problems) {
    if (problems.empty()) {
        return;
    }
    std::string text = "Some settings cannot be used:\n";
    for (const std::string& problem : FoldProblems(problems)) {
        // The text goes through "%s" because a value may contain percent signs. The log receives
        // the folded lines, so problems left out appear there only as a count.
        LogEvent("settings: %s", problem.c_str());
        text += "\n" + problem;
    }
    // Without a screen the log above is the whole report.
    if (!MessageBoxesLogged()) {
        // text is captured by value because the task outlives this call.
        AfxPostTask([text] { AfxMessageBox(text, MB_OK | MB_ICONEXCLAMATION); });
    }
}
