// The settings file looked at as a whole, before and beside the readers of its sections: what
// the readers would silently make of it. Text that cannot be read as settings text, a section
// header or key that is not what it looks like, a section or key given twice, a key or section
// this program does not know, and a value cut to a limit are reported, each with the file and
// line; nothing here changes what the readers read.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/profile.h"

struct CSettingsCheck {
    EProfileText eText = EProfileText::Missing;
    // Log lines ("FILE line N: ..."), alike findings folded into one "and N more like it".
    std::vector<std::string> findings;
    // What a hub cannot run with: the text cannot be read, or [Setup] names no gateway it can
    // dial (an empty IP, a port outside 1-65535).
    std::vector<std::string> hubFaults;
};

// Looks at file as the display reads it: nIpChars is how many characters of IP it takes.
// A missing file gives nothing to report (the defaults apply, as the window's log says).
CSettingsCheck CheckSettingsFile(const std::string& file, std::size_t nIpChars);

// Writes each finding and hub fault to the log, prefixed "settings: ".
void LogSettingsCheck(const CSettingsCheck& check);

// The sections the program reads, and whether key is one of section's keys (both without
// regard to ASCII case).
bool IsKnownSection(const std::string& section);
bool IsKnownKey(const std::string& section, const std::string& key);
