// Private-profile (INI) files: "[Section]" lines, "key=value" lines, ';' comment lines.
// Section and key names match without regard to ASCII case; blanks around names and values are
// trimmed and one pair of surrounding double or single quotes is removed from a value. CRLF and
// LF lines are both read. The first occurrence of a key in a section of that name counts.
// A file that is missing, unreadable, not a regular file or larger than PROFILE_MAX_FILE_SIZE
// reads as empty.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Larger files are not settings files: they read as empty and are never rewritten.
constexpr std::size_t PROFILE_MAX_FILE_SIZE = 16u * 1024u * 1024u;

// Whether path names a regular file that can be opened for reading (through symbolic links).
// A FIFO, a device, a socket or a folder is not one; decided without an open that could wait.
bool IsReadableProfileFile(const std::string& path);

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
// Every other line keeps its bytes. The new file replaces the old one by a rename, so the
// file on disk is always either the old one or the new one (see WritePrivateProfileStrings
// for a file whose folder cannot take a new file). False when a name or the value cannot be
// stored in an INI line or when the file cannot be read or written.
bool WritePrivateProfileString(const std::string& section, const std::string& key,
                               const std::string& value, const std::string& path);

// One key of a section and the value to write to it.
struct CProfileEntry {
    std::string key;
    std::string value;
};

// How a write of a settings file ended.
enum class EProfileWrite {
    Replaced,         // a new file was renamed over the old one (or made, when there was none)
    RewrittenInPlace, // the folder took no new file: the existing file was rewritten in place
    Failed,           // the file on disk is unchanged
};

struct CProfileWriteResult {
    EProfileWrite eHow = EProfileWrite::Failed;
    // Why the write failed, or why it was done in place; empty after a plain replacement.
    std::string strReason;
};

// Sets every key of entries in section, as WritePrivateProfileString would one after the
// other, and stores the result once: a crash leaves all old values or all new ones. When no
// new file can be made beside the file or renamed over it (a folder the user cannot write, a
// file mounted on its own), the existing file is rewritten in place, which keeps its owner,
// mode and access list. Nothing is written when a name or value cannot be stored.
CProfileWriteResult WritePrivateProfileStrings(const std::string& section,
                                               const std::vector<CProfileEntry>& entries,
                                               const std::string& path);

// True when the file has a section of that name (with or without keys).
bool HasPrivateProfileSection(const std::string& section, const std::string& path);
// The key names of every section named section, in file order.
std::vector<std::string> GetPrivateProfileKeys(const std::string& section,
                                               const std::string& path);

// Whether a settings file can be read as text, for its diagnosis. The profile functions above
// read what they can either way; this says what they would silently make of it.
enum class EProfileText {
    Ok,
    Missing,    // no such file
    Unreadable, // not a regular file, or no permission (strWhy says which)
    TooLarge,   // over PROFILE_MAX_FILE_SIZE: read as empty
    Utf16,      // a byte order mark or zero bytes between ASCII characters
    Binary,     // zero bytes or many control characters
    CrOnly,     // CR line ends without LF: read as one line
};

struct CProfileText {
    EProfileText eKind = EProfileText::Missing;
    std::string strWhy; // in words, when eKind is not Ok
    std::string text;   // the bytes read (empty when the file could not be read)
};

CProfileText ReadProfileText(const std::string& path);

enum class EProfileLine { Blank, Comment, Section, Key, Other };

// One line of a settings file as the profile functions read it.
struct CProfileLine {
    int nLine = 0; // from 1
    EProfileLine eKind = EProfileLine::Blank;
    std::string_view name;  // the section's name, or the key's
    std::string_view value; // the key's value (trimmed, quotes removed)
    bool bUnclosed = false; // a section header without ']' (still read as one)
    bool bTrailing = false; // a section header with text after its ']' (ignored)
};

// Calls visit for every line of text, in order, as the profile functions split and read it.
void ForEachProfileLine(std::string_view text,
                        const std::function<void(const CProfileLine&)>& visit);

// n with its digits in groups of three, for the log: 9999 gives "9,999".
std::string GroupDigits(unsigned long long n);
