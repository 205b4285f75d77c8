// Reading one section of the settings file beyond [Setup]: the section reader below every
// output, each of which keeps its own reader in its own folder.
// Every key has a safe default; a value that cannot be used is recorded as a problem naming
// the section, the key, the value and what is used instead, and the default is used.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/types.h"

class CSectionSettings {
public:
    CSectionSettings(std::string strFile, std::string strSection,
                     std::vector<std::string>* pProblems);

    // The section is in the file (an absent section switches its extension off).
    bool Present() const;
    bool Has(const std::string& key) const;
    // The value as written (trimmed, quotes removed), or def when the key is missing.
    std::string Text(const std::string& key, const std::string& def) const;
    // A whole decimal number within [min, max]; anything else is a problem and gives def.
    int Int(const std::string& key, int def, int min, int max) const;
    // 0/1, also no/yes, off/on, false/true; anything else is a problem and gives def.
    bool Bool(const std::string& key, bool def) const;
    // The index of the value among choices (without regard to case); anything else is a
    // problem and gives def.
    int Choice(const std::string& key, std::initializer_list<const char*> choices,
               int def) const;
    // "x,y": two whole numbers (blanks allowed around them), a place in the desktop's
    // coordinates that must lie on one of the monitors. False when the key is missing or its
    // value cannot be used (a problem; used names what happens instead).
    bool Position(const std::string& key, CPoint* pPoint, const std::string& used) const;
    // "WIDTHxHEIGHT" in pixels, each from min to max. False when missing or unusable (a problem).
    bool Extent(const std::string& key, CSize* pSize, int nMin, int nMax,
                const std::string& used) const;
    // Records "[Section] key=value: <what>; <used> is used instead." ("are used" when what is
    // used instead is more than one thing, such as the remaining items of a list).
    void Problem(const std::string& key, const std::string& value, const std::string& what,
                 const std::string& used, bool bPlural = false) const;
    // Records "[Section] key=value: <what>." for a value that is used as it is.
    void Warn(const std::string& key, const std::string& value, const std::string& what) const;

    const std::string& File() const { return m_strFile; }
    const std::string& Section() const { return m_strSection; }

private:
    std::string m_strFile;
    std::string m_strSection;
    std::vector<std::string>* m_pProblems;
};

// Alike problems beyond this many (same section, key and words; another value) are folded.
inline constexpr std::size_t SHOWN_ALIKE_PROBLEMS = 3;

// The problems in their order, each kind's last shown one ending "(and N more like it)" when
// more of that kind were left out: ten thousand bad items of one list make three lines.
std::vector<std::string> FoldProblems(const std::vector<std::string>& problems);

// Logs each problem and shows them all in one warning box, once the event loop runs, alike
// problems folded; the display goes on with the values used instead.
void ReportSettingsProblems(const std::vector<std::string>& problems);
