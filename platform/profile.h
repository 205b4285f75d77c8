// Private-profile (INI) files: "[Section]" lines, "key=value" lines, ';' comment lines.
// Section and key names match without regard to ASCII case; blanks around names and values are
// trimmed and one pair of surrounding double or single quotes is removed from a value. CRLF and
// LF lines are both read. The first occurrence of a key in a section of that name counts.
// A file that is missing, unreadable, not a regular file or larger than PROFILE_MAX_FILE_SIZE
// reads as empty.
#pragma once

#include <cstddef>
#include <string>

// Larger files are not settings files: they read as empty and are never rewritten.
constexpr std::size_t PROFILE_MAX_FILE_SIZE = 16u * 1024u * 1024u;

// The value of key in section, or def when there is none; at most maxChars - 1 characters of
// it, as a buffer of maxChars characters with its terminator would hold (0: empty).
std::string GetPrivateProfileString(const std::string& section, const std::string& key,
                                    const std::string& def, const std::string& path,
                                    std::size_t maxChars);

// The value read as optional blanks, an optional sign and decimal digits, the rest ignored.
// def when the key is missing or its value starts with no digit; clamped to the int range.
int GetPrivateProfileInt(const std::string& section, const std::string& key, int def,
                         const std::string& path);

// Sets key in section to value: replaces the key's first line in place, or adds it at the end
// of the section, or adds the section at the end of the file, creating the file when missing.
// Every other line is kept as it was. The new file replaces the old one by a rename, so the
// file on disk is always either the old one or the new one. False when a name or the value
// cannot be stored in an INI line or when the file cannot be read or written.
bool WritePrivateProfileString(const std::string& section, const std::string& key,
                               const std::string& value, const std::string& path);

// True when the file has a section of that name (with or without keys).
bool HasPrivateProfileSection(const std::string& section, const std::string& path);
