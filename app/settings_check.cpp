/*
 * Checks the text of a settings file and turns what it notices into log lines, plus a separate
 * list of faults that matter to a hub. CheckSettingsFile reads the text, and only if that succeeds
 * does CheckLines walk it once, adding to a shared CFindings and noting the IP and port in a
 * CSetupValues. CheckGateway runs after it because it depends on those noted lines. The finished
 * lines are then moved into the result, which LogSettingsCheck writes out. Section and key names
 * are matched against one constant table, without regard to case.
 */
#include "app/settings_check.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <map>
#include <string_view>
#include <unordered_map>

#include "app/settings.h"
#include "platform/event_log.h"
#include "platform/section_settings.h"

namespace {

// An initializer_list does not own its elements. The key arrays here live as long as the table
// because they are initialised in place with it; an entry put together from temporaries and kept
// would dangle.
struct CKnownSection {
    const char* pszName;
    std::initializer_list<const char*> keys;
};

// Every key each section's reader takes; a key outside this table is never read.
const CKnownSection kKnownSections[] = {
    {SETTINGS_SECTION, {KEY_IP, KEY_PORT, KEY_DST, KEY_ID, KEY_LEVEL, KEY_TALLY, KEY_DESCRIPTION}},
    {"Display",
     {"Resizable", "FullScreen", "StayOnTop", "LockKeys", "Label", "Screen", "Position", "Size",
      "Show", "StaleTally"}},
    {"Wall",
     {"Tiles", "Columns", "FullScreen", "Screen", "StayOnTop", "Position", "Size", "StaleTally"}},
    {"TSL", {"Protocol", "Transport", "Screen", "Packet", "Displays", "Address"}},
    {"Web", {"Listen", "PerAddress", "AllowOrigins"}},
    {"MQTT",
     {"Broker", "Prefix", "ClientId", "Username", "PasswordFile", "TLS", "CAFile", "Router",
      "HomeAssistant", "StaleTally"}},
    {"Source",
     {"MQTT", "Prefix", "Gateway", "Failover", "Username", "PasswordFile", "TLS", "CAFile"}},
};

// Alike findings beyond this many are folded into one line.
constexpr std::size_t SHOWN_ALIKE = 3;

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// a plain char can hold for bytes above 127.
std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

// Comparing the sizes first avoids building two lower-case copies for names that cannot match.
bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && Lower(a) == Lower(b);
}

// The pointer refers to the constant table, so it stays valid and callers may keep it between
// lines. Null means that no entry matches.
const CKnownSection* FindSection(std::string_view name) {
    for (const CKnownSection& section : kKnownSections) {
        if (SameName(name, section.pszName)) {
            return &section;
        }
    }
    return nullptr;
}

std::string LineText(int nLine) {
    return "line " + GroupDigits(static_cast<unsigned long long>(nLine));
}

// Collects findings by kind, keeping the first few of each kind in file order and counting
// the rest: 10,000 alike mistakes make four lines, not 10,000.
class CFindings {
public:
    explicit CFindings(std::string strFile) : m_strFile(std::move(strFile)) {}

    // The kind is both the grouping key and the words shown in the folded line, so findings meant
    // to fold together must pass the same text. Calls must come in file order, since the last
    // folded call sets the line number reported as the last.
    void Add(const char* pszKind, int nLine, const std::string& text) {
        SKind& kind = m_kinds[pszKind];
        if (kind.nShown < SHOWN_ALIKE) {
            ++kind.nShown;
            m_order.push_back({pszKind, m_strFile + " " + LineText(nLine) + ": " + text});
        } else {
            ++kind.nMore;
            kind.nLastLine = nLine;
        }
    }

    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        std::map<std::string, std::size_t> shown;
        for (const auto& [kind, text] : m_order) {
            lines.push_back(text);
            const SKind& k = m_kinds.at(kind);
            // The count matches only at the last kept finding of the kind, so the folded line is
            // added once; with nMore at 0 there is nothing to fold.
            if (++shown[kind] == k.nShown && k.nMore > 0) {
                lines.push_back(m_strFile + ": and " + GroupDigits(k.nMore) + " more like it (" +
                                kind + "), the last at " + LineText(k.nLastLine));
            }
        }
        return lines;
    }

private:
    struct SKind {
        std::size_t nShown = 0;
        unsigned long long nMore = 0;
        int nLastLine = 0;
    };
    std::string m_strFile;
    std::map<std::string, SKind> m_kinds;
    // The kind and finished text of each kept finding, in the order added. Folded ones leave only
    // a count and a line number in m_kinds, which bounds the memory a bad file can take.
    std::vector<std::pair<std::string, std::string>> m_order;
};

// Filled from the first IP and IPPort keys under the setup section. A line number of 0 means the
// key was not given, which an empty string alone could not tell from a key with an empty value.
struct CSetupValues {
    int nIpLine = 0;
    std::string strIp;
    int nPortLine = 0;
    std::string strPort;
};

// The lines of the file: their form, repeats, unknown names and values cut to a limit.
void CheckLines(std::string_view text, std::size_t nIpChars, CFindings* pFindings,
                CSetupValues* pSetup) {
    std::unordered_map<std::string, int> sections; // lower-case name -> first header's line
    std::unordered_map<std::string, int> keys;     // "section\nkey" in lower case -> first line
    std::string section;                           // as first written
    std::string sectionKey;                        // lower case; empty before any header
    bool bInSection = false;
    const CKnownSection* pKnown = nullptr;
    ForEachProfileLine(text, [&](const CProfileLine& line) {
        if (line.eKind == EProfileLine::Section) {
            const std::string header = "[" + std::string(line.name) + "]";
            if (line.bUnclosed) {
                pFindings->Add("section headers without ']'", line.nLine,
                               header + ": the header has no closing ']'; it is read as " + header);
            } else if (line.bTrailing) {
                pFindings->Add("section headers with text after ']'", line.nLine,
                               header +
                                   ": text follows the header's ']'; it is ignored and the "
                                   "line is read as " +
                                   header);
            }
            // A flag of its own, because an empty sectionKey could not tell a header with an empty
            // name from no header at all.
            bInSection = true;
            sectionKey = Lower(line.name);
            pKnown = FindSection(line.name);
            // emplace leaves an existing entry alone, so it->second is the first header's line
            // even at a third or fourth repeat. An unknown section given twice is reported as
            // unknown once and as repeated after that.
            const auto [it, bFirst] = sections.emplace(sectionKey, line.nLine);
            section = bFirst || pKnown == nullptr ? std::string(line.name) : pKnown->pszName;
            if (!bFirst) {
                pFindings->Add("repeated sections", line.nLine,
                               header + " is given again (first at " + LineText(it->second) +
                                   "); its keys count as part of the first, and a key given in "
                                   "both is read from the first");
            } else if (pKnown == nullptr) {
                pFindings->Add("unknown sections", line.nLine,
                               header + ": not a section of this program; its keys are ignored");
            }
            return;
        }
        if (line.eKind == EProfileLine::Other) {
            // The text is not repeated: a misplaced line may hold a secret.
            pFindings->Add("lines that are not key=value", line.nLine,
                           "neither [Section], key=value nor a ; comment; it is ignored");
            return;
        }
        if (line.eKind != EProfileLine::Key) {
            return;
        }
        const std::string name(line.name);
        if (!bInSection) {
            pFindings->Add("keys outside any section", line.nLine,
                           name + "=...: before any [Section] header; it is ignored");
            return;
        }
        const std::string where = "[" + section + "] " + name;
        // The map is not cleared at a new header, so a key repeated under a second header of the
        // same section is caught too. The newline keeps section and key apart: "ab" with "c"
        // cannot collide with "a" with "bc".
        const auto [it, bFirst] = keys.emplace(sectionKey + "\n" + Lower(name), line.nLine);
        if (!bFirst) {
            pFindings->Add("repeated keys", line.nLine,
                           where + " is given again (first at " + LineText(it->second) +
                               "); the value of " + LineText(it->second) + " is used");
            return;
        }
        // Keys under an unknown section are not reported one by one, as the finding for the header
        // already covers them.
        if (pKnown != nullptr && !IsKnownKey(pKnown->pszName, name)) {
            // The value is not repeated: a misplaced key may hold a secret.
            pFindings->Add("unknown keys", line.nLine,
                           where + "=...: not a key of this section; nothing is used instead.");
            return;
        }
        if (pKnown == nullptr || !SameName(pKnown->pszName, SETTINGS_SECTION)) {
            return;
        }
        if (SameName(name, KEY_IP)) {
            pSetup->nIpLine = line.nLine;
            // Holds what is left after the limit, so CheckGateway judges the shortened value. With
            // a limit of 255, a value of 300 characters keeps its first 255 and is reported; one
            // of exactly 255 is not.
            pSetup->strIp = std::string(line.value.substr(0, nIpChars));
            if (line.value.size() > nIpChars) {
                pFindings->Add("values cut to a limit", line.nLine,
                               where + ": the value has " + GroupDigits(line.value.size()) +
                                   " characters; only the first " + GroupDigits(nIpChars) +
                                   " are read");
            }
        } else if (SameName(name, KEY_PORT)) {
            pSetup->nPortLine = line.nLine;
            pSetup->strPort = std::string(line.value);
        }
    });
}

// A gateway address and port a connection can be made to; the window still tries what it
// read, a hub does not start - unless it takes the router's state from a broker ([Source])
// and never dials the gateway. With [Source] Gateway=1 it dials the gateway first, and needs it.
void CheckGateway(const std::string& file, const CSetupValues& setup, CFindings* pFindings,
                  std::vector<std::string>* pHubFaults) {
    std::vector<std::string> unused;
    const CSectionSettings source(file, "Source", nullptr);
    const bool bGateway = source.Present() && source.Bool("Gateway", false);
    // When a broker replaces the gateway, hub faults go to a local list that is dropped on return,
    // so they do not count against a hub. The findings are still added, so the log mentions the
    // bad value either way.
    std::vector<std::string>* pFaults = source.Present() && !bGateway ? &unused : pHubFaults;
    // An IP key that is absent is no fault, because the default address applies; only a key that
    // is present with nothing after it is reported.
    if (setup.nIpLine > 0 && setup.strIp.empty()) {
        pFindings->Add("gateway", setup.nIpLine,
                       "[Setup] IP is empty: there is no gateway to connect to");
        pFaults->push_back("[Setup] IP is empty in " + file + " (" + LineText(setup.nIpLine) + ")" +
                           (bGateway ? ", and [Source] Gateway=1 dials it first" : ""));
    }
    if (setup.nPortLine == 0) {
        return;
    }
    // The number comes from the same call and default that LoadSettings uses, so the range test
    // sees what the display will use, while the message shows the text as written. IPPort=70000 is
    // reported; 1 and 65535 pass.
    const int nPort = GetPrivateProfileInt(SETTINGS_SECTION, KEY_PORT, DEFAULT_PORT, file);
    if (nPort < 1 || nPort > 65535) {
        pFindings->Add("gateway", setup.nPortLine,
                       "[Setup] IPPort=" + setup.strPort +
                           ": not a port from 1 to 65535; no connection can be made to it");
        pFaults->push_back("[Setup] IPPort=" + setup.strPort + " in " + file + " (" +
                           LineText(setup.nPortLine) + ") is not a port from 1 to 65535");
    }
}

} // namespace

bool IsKnownSection(const std::string& section) {
    return FindSection(section) != nullptr;
}

// An unknown section gives false for every key, so false alone does not say whether the section or
// the key is the unknown part.
bool IsKnownKey(const std::string& section, const std::string& key) {
    const CKnownSection* pSection = FindSection(section);
    return pSection != nullptr &&
           std::any_of(pSection->keys.begin(), pSection->keys.end(),
                       [&key](const char* pszKey) { return SameName(key, pszKey); });
}

CSettingsCheck CheckSettingsFile(const std::string& file, std::size_t nIpChars) {
    CSettingsCheck check;
    CProfileText profile = ReadProfileText(file);
    // Stored before the early returns, so a caller can tell a missing file from a readable one
    // without findings; both give empty lists.
    check.eText = profile.eKind;
    if (profile.eKind == EProfileText::Missing) {
        return check;
    }
    if (profile.eKind != EProfileText::Ok) {
        const std::string what = file + " cannot be read as a settings file: " + profile.strWhy;
        check.findings.push_back(what + ". The built-in defaults apply to what cannot be read.");
        // The same text goes into both lists, since unreadable settings concern the log and also
        // keep a hub from running.
        check.hubFaults.push_back(what);
        // Its lines would only repeat that in a thousand ways.
        return check;
    }
    CFindings findings(file);
    CSetupValues setup;
    CheckLines(profile.text, nIpChars, &findings, &setup);
    // Must follow CheckLines: with both line numbers still 0 it would report nothing. Its findings
    // therefore come after those of the line walk, whatever their line numbers.
    CheckGateway(file, setup, &findings, &check.hubFaults);
    for (std::string& line : findings.Lines()) {
        check.findings.push_back(std::move(line));
    }
    return check;
}

void LogSettingsCheck(const CSettingsCheck& check) {
    // Each line is passed as an argument and not as the format, because it can contain names and
    // values from the file, and a percent sign in them would be taken as a conversion.
    for (const std::string& line : check.findings) {
        LogEvent("settings: %s", line.c_str());
    }
}
