#include "platform/profile.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

enum class ELineKind { Other, Section, Key };

// One line of the file, cut into its parts; views into the file's text.
struct CIniLine {
    ELineKind eKind = ELineKind::Other;
    std::string_view name;
    std::string_view value;
    bool bBlank = false;
    bool bComment = false;
    bool bUnclosed = false; // a section header without its ']'
    bool bTrailing = false; // text after a section header's ']'
};

// Where a line lies in the file's text: [nStart, nEnd) without, [nStart, nNext) with its
// line end (LF or CRLF).
struct CLineSpan {
    std::size_t nStart = 0;
    std::size_t nEnd = 0;
    std::size_t nNext = 0;
};

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

bool IsQuoted(std::string_view text) {
    return text.size() >= 2 && (text.front() == '"' || text.front() == '\'') &&
           text.back() == text.front();
}

char FoldCase(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool NamesEqual(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (FoldCase(a[i]) != FoldCase(b[i])) {
            return false;
        }
    }
    return true;
}

CIniLine ParseLine(std::string_view raw) {
    if (!raw.empty() && raw.back() == '\r') {
        raw.remove_suffix(1);
    }
    CIniLine line;
    const std::string_view text = Trim(raw);
    if (text.empty()) {
        line.bBlank = true;
        return line;
    }
    if (text.front() == ';') {
        line.bComment = true;
        return line;
    }
    if (text.front() == '[') {
        std::string_view name = text.substr(1);
        const std::size_t nClose = name.find(']');
        line.bUnclosed = nClose == std::string_view::npos;
        if (!line.bUnclosed) {
            const std::string_view rest = Trim(name.substr(nClose + 1));
            line.bTrailing = !rest.empty() && rest.front() != ';';
        }
        name = name.substr(0, nClose);
        line.eKind = ELineKind::Section;
        line.name = Trim(name);
        return line;
    }
    const std::size_t nEquals = text.find('=');
    if (nEquals == std::string_view::npos) {
        return line;
    }
    line.eKind = ELineKind::Key;
    line.name = Trim(text.substr(0, nEquals));
    line.value = Trim(text.substr(nEquals + 1));
    if (IsQuoted(line.value)) {
        line.value = line.value.substr(1, line.value.size() - 2);
    }
    return line;
}

// Calls visit(span, line) for every line of text until it returns false.
template <class F> void ForEachLine(std::string_view text, F visit) {
    std::size_t nPos = 0;
    while (nPos < text.size()) {
        CLineSpan span;
        span.nStart = nPos;
        const std::size_t nNewline = text.find('\n', nPos);
        span.nEnd = nNewline == std::string_view::npos ? text.size() : nNewline;
        span.nNext = nNewline == std::string_view::npos ? text.size() : nNewline + 1;
        if (span.nEnd > span.nStart && text[span.nEnd - 1] == '\r') {
            --span.nEnd;
        }
        std::string_view raw = text.substr(span.nStart, span.nEnd - span.nStart);
        // A byte order mark in front of the first line is not part of it.
        if (span.nStart == 0 && raw.substr(0, 3) == "\xEF\xBB\xBF") {
            raw.remove_prefix(3);
        }
        if (!visit(span, ParseLine(raw))) {
            return;
        }
        nPos = span.nNext;
    }
}

// The first line of key in a section named section.
std::optional<CLineSpan> FindKey(std::string_view text, std::string_view section,
                                 std::string_view key, std::string_view* pValue) {
    std::optional<CLineSpan> found;
    bool bInSection = false;
    ForEachLine(text, [&](const CLineSpan& span, const CIniLine& line) {
        if (line.eKind == ELineKind::Section) {
            bInSection = NamesEqual(line.name, section);
        } else if (bInSection && line.eKind == ELineKind::Key && NamesEqual(line.name, key)) {
            found = span;
            if (pValue != nullptr) {
                *pValue = line.value;
            }
            return false;
        }
        return true;
    });
    return found;
}

// The last line of the first section named section that is not blank (its header at least).
std::optional<CLineSpan> FindSectionTail(std::string_view text, std::string_view section) {
    std::optional<CLineSpan> tail;
    ForEachLine(text, [&](const CLineSpan& span, const CIniLine& line) {
        if (line.eKind == ELineKind::Section) {
            if (tail.has_value()) {
                return false;
            }
            if (NamesEqual(line.name, section)) {
                tail = span;
            }
        } else if (tail.has_value() && !line.bBlank) {
            tail = span;
        }
        return true;
    });
    return tail;
}

enum class EReadResult { Ok, Missing, Failed };

// Reads a whole regular file of at most PROFILE_MAX_FILE_SIZE bytes. The open never waits:
// a FIFO or a device named as a settings file must not hang the display.
EReadResult ReadFile(const std::string& path, std::string& text, long long* pSize = nullptr) {
    text.clear();
    const int hFile = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (hFile < 0) {
        return errno == ENOENT ? EReadResult::Missing : EReadResult::Failed;
    }
    struct stat info {};
    const bool bStat = ::fstat(hFile, &info) == 0;
    if (!bStat || !S_ISREG(info.st_mode) || info.st_size < 0 ||
        static_cast<unsigned long long>(info.st_size) > PROFILE_MAX_FILE_SIZE) {
        // errno says why a look failed; 0 for a file that is no settings file by its kind or size.
        const int nError = bStat ? 0 : errno;
        if (pSize != nullptr && bStat && S_ISREG(info.st_mode)) {
            *pSize = static_cast<long long>(info.st_size);
        }
        ::close(hFile);
        errno = nError;
        return EReadResult::Failed;
    }
    // Never more than the size seen now, even if the file grows meanwhile.
    text.resize(static_cast<std::size_t>(info.st_size));
    std::size_t nHave = 0;
    while (nHave < text.size()) {
        const ssize_t nRead = ::read(hFile, text.data() + nHave, text.size() - nHave);
        if (nRead < 0 && errno == EINTR) {
            continue;
        }
        if (nRead < 0) {
            const int nError = errno;
            ::close(hFile);
            text.clear();
            errno = nError;
            return EReadResult::Failed;
        }
        if (nRead == 0) {
            break;
        }
        nHave += static_cast<std::size_t>(nRead);
    }
    text.resize(nHave);
    ::close(hFile);
    return EReadResult::Ok;
}

std::optional<std::string> ReadValue(const std::string& section, const std::string& key,
                                     const std::string& path) {
    std::string text;
    if (ReadFile(path, text) != EReadResult::Ok) {
        return std::nullopt;
    }
    std::string_view value;
    if (!FindKey(text, Trim(section), Trim(key), &value)) {
        return std::nullopt;
    }
    return std::string(value);
}

bool HasLineBreak(std::string_view text) {
    return text.find_first_of("\r\n") != text.npos;
}

// A name that would read back as something else, or break the line, cannot be written.
bool IsWritableSection(std::string_view name) {
    return !name.empty() && !HasLineBreak(name) && name.find(']') == name.npos;
}

bool IsWritableKey(std::string_view name) {
    return !name.empty() && !HasLineBreak(name) && name.find('=') == name.npos &&
           name.front() != '[' && name.front() != ';';
}

// The value as it must stand in the file to read back unchanged: quoted when reading would
// otherwise trim its blanks or strip its quotes.
std::string EncodeValue(std::string_view value) {
    if (!value.empty() && (IsBlank(value.front()) || IsBlank(value.back()) || IsQuoted(value))) {
        return "\"" + std::string(value) + "\"";
    }
    return std::string(value);
}

// Lines written follow the file's own line ends.
std::string_view LineEnd(std::string_view text) {
    const std::size_t nNewline = text.find('\n');
    return (nNewline != text.npos && nNewline > 0 && text[nNewline - 1] == '\r') ? "\r\n" : "\n";
}

// Whether the last line of text, which ends with a line end, is blank.
bool EndsWithBlankLine(std::string_view text) {
    text.remove_suffix(1);
    const std::size_t nNewline = text.rfind('\n');
    return ParseLine(text.substr(nNewline == text.npos ? 0 : nNewline + 1)).bBlank;
}

// Gives the last line of out a line end when it has none. A CR there has begun one (readers
// take a CR before the end of the file as the line's end), so only the LF is added: the line
// keeps its bytes and reads as before.
void EndLastLine(std::string& out, std::string_view eol) {
    if (!out.empty() && out.back() != '\n') {
        out.append(out.back() == '\r' ? std::string_view("\n") : eol);
    }
}

// The file's new text with key set to value.
std::string EditText(std::string_view text, std::string_view section, std::string_view key,
                     std::string_view value) {
    const std::string_view eol = LineEnd(text);
    const std::string entry = std::string(key) + "=" + EncodeValue(value);
    std::string out;
    out.reserve(text.size() + entry.size() + section.size() + 8);
    if (const auto line = FindKey(text, section, key, nullptr)) {
        out.append(text.substr(0, line->nStart));
        out.append(entry);
        out.append(text.substr(line->nEnd));
        return out;
    }
    if (const auto tail = FindSectionTail(text, section)) {
        out.append(text.substr(0, tail->nNext));
        EndLastLine(out, eol); // the section's last line may end the file without a line end
        out.append(entry);
        out.append(eol);
        out.append(text.substr(tail->nNext));
        return out;
    }
    out.append(text);
    EndLastLine(out, eol);
    // A blank line parts the new section from the text before it.
    if (!out.empty() && !EndsWithBlankLine(out)) {
        out.append(eol);
    }
    out.append("[").append(section).append("]").append(eol);
    out.append(entry).append(eol);
    return out;
}

bool WriteAll(int hFile, std::string_view data) {
    while (!data.empty()) {
        const ssize_t nWritten = ::write(hFile, data.data(), data.size());
        if (nWritten < 0 && errno == EINTR) {
            continue;
        }
        if (nWritten <= 0) {
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(nWritten));
    }
    return true;
}

// The file a write has to replace: the target of a symbolic link rather than the link.
std::string ResolveTarget(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
        if (char* pReal = ::realpath(path.c_str(), nullptr)) {
            std::string real(pReal);
            std::free(pReal);
            return real;
        }
    }
    return path;
}

std::string Reason(const char* pszStep, const std::string& name, int nError) {
    return std::string(pszStep) + " " + name + ": " + std::strerror(nError);
}

std::string FolderOf(const std::string& target) {
    const std::size_t nSlash = target.rfind('/');
    if (nSlash == target.npos) {
        return ".";
    }
    return nSlash == 0 ? std::string("/") : target.substr(0, nSlash);
}

enum class EReplace { Done, NoNewFile, Failed };

// Writes text to a new file beside target, flushes it to the disk and renames it over
// target, so that a crash leaves either the old file or the new one, never a mix. NoNewFile
// when the folder takes no new file or the rename is refused: the old file is untouched and
// may still be rewritten in place.
EReplace ReplaceFile(const std::string& target, std::string_view text, std::string* pReason) {
    static std::atomic<unsigned> s_nSerial{0};
    struct stat old {};
    const bool bHadFile = ::stat(target.c_str(), &old) == 0;
    std::string temp;
    int hFile = -1;
    for (int nTry = 0; nTry < 100 && hFile < 0; ++nTry) {
        temp = target + ".tmp." + std::to_string(::getpid()) + "." +
               std::to_string(s_nSerial.fetch_add(1));
        hFile = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (hFile < 0 && errno != EEXIST) {
            *pReason = Reason("cannot create a file in", FolderOf(target), errno);
            return EReplace::NoNewFile;
        }
    }
    if (hFile < 0) {
        *pReason = Reason("cannot create a file in", FolderOf(target), EEXIST);
        return EReplace::Failed;
    }
    int nError = 0;
    const auto step = [&nError](bool bOk) {
        if (!bOk && nError == 0) {
            nError = errno != 0 ? errno : EIO;
        }
        return bOk;
    };
    errno = 0;
    // The new file takes the old one's mode; the umask applies only to a file made afresh.
    bool bOk = !bHadFile || step(::fchmod(hFile, old.st_mode & 07777) == 0);
    bOk = bOk && step(WriteAll(hFile, text)) && step(::fsync(hFile) == 0);
    bOk = step(::close(hFile) == 0) && bOk;
    if (!bOk) {
        ::unlink(temp.c_str());
        *pReason = Reason("cannot write", temp, nError);
        return EReplace::Failed;
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        nError = errno;
        ::unlink(temp.c_str());
        *pReason = Reason("cannot rename a new file over", target, nError);
        return EReplace::NoNewFile;
    }
    // Make the rename itself durable; the file is in place whether or not this succeeds.
    const int hDir = ::open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (hDir >= 0) {
        ::fsync(hDir);
        ::close(hDir);
    }
    return EReplace::Done;
}

// Rewrites an existing regular file with text through its own inode, which keeps its owner,
// mode and access list. Not atomic, so only the fallback when no new file can be made: room
// for a longer text is reserved first, so a full disk fails before a byte changes.
bool RewriteInPlace(const std::string& target, std::string_view text, std::string* pReason) {
    const int hFile = ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (hFile < 0) {
        *pReason = Reason("cannot open for writing", target, errno);
        return false;
    }
    struct stat info {};
    if (::fstat(hFile, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(hFile);
        *pReason = "not a regular file: " + target;
        return false;
    }
    const off_t nSize = static_cast<off_t>(text.size());
    if (nSize > info.st_size && ::fallocate(hFile, FALLOC_FL_KEEP_SIZE, 0, nSize) != 0 &&
        errno != EOPNOTSUPP) {
        *pReason = Reason("no room to rewrite", target, errno);
        ::close(hFile);
        return false;
    }
    errno = 0;
    bool bOk = WriteAll(hFile, text) && ::ftruncate(hFile, nSize) == 0 && ::fsync(hFile) == 0;
    const int nError = errno != 0 ? errno : EIO;
    bOk = (::close(hFile) == 0) && bOk;
    if (!bOk) {
        *pReason = Reason("cannot rewrite", target, nError);
    }
    return bOk;
}

} // namespace

bool IsReadableProfileFile(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return false;
    }
    // The name may be swapped for a FIFO between the two looks: the open must not wait on it.
    const int hFile = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (hFile < 0) {
        return false;
    }
    const bool bRegular = ::fstat(hFile, &info) == 0 && S_ISREG(info.st_mode);
    ::close(hFile);
    return bRegular;
}

std::string GetPrivateProfileString(const std::string& section, const std::string& key,
                                    const std::string& def, const std::string& path,
                                    std::size_t maxChars) {
    if (maxChars == 0) {
        return std::string();
    }
    std::string value = ReadValue(section, key, path).value_or(def);
    if (value.size() > maxChars - 1) {
        value.resize(maxChars - 1);
    }
    return value;
}

int GetPrivateProfileInt(const std::string& section, const std::string& key, int def,
                         const std::string& path) {
    const std::optional<std::string> value = ReadValue(section, key, path);
    if (!value) {
        return def;
    }
    std::string_view text = Trim(*value);
    bool bNegative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        bNegative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Accumulate the magnitude, saturating one above INT_MAX so that INT_MIN still fits.
    const long long nLimit = static_cast<long long>(INT_MAX) + 1;
    long long nMagnitude = 0;
    std::size_t nDigits = 0;
    while (nDigits < text.size() && text[nDigits] >= '0' && text[nDigits] <= '9') {
        nMagnitude = nMagnitude * 10 + (text[nDigits] - '0');
        if (nMagnitude > nLimit) {
            nMagnitude = nLimit;
        }
        ++nDigits;
    }
    if (nDigits == 0) {
        return def;
    }
    if (bNegative) {
        return static_cast<int>(-nMagnitude);
    }
    return static_cast<int>(nMagnitude > INT_MAX ? INT_MAX : nMagnitude);
}

bool WritePrivateProfileString(const std::string& section, const std::string& key,
                               const std::string& value, const std::string& path) {
    return WritePrivateProfileStrings(section, {CProfileEntry{key, value}}, path).eHow !=
           EProfileWrite::Failed;
}

CProfileWriteResult WritePrivateProfileStrings(const std::string& section,
                                               const std::vector<CProfileEntry>& entries,
                                               const std::string& path) {
    CProfileWriteResult result;
    const std::string_view name = Trim(section);
    if (path.empty() || !IsWritableSection(name)) {
        result.strReason = "no file or section name that can be written";
        return result;
    }
    for (const CProfileEntry& entry : entries) {
        if (!IsWritableKey(Trim(entry.key)) || HasLineBreak(entry.value)) {
            result.strReason = "the key " + entry.key + " or its value cannot be written as a line";
            return result;
        }
    }
    const std::string target = ResolveTarget(path);
    std::string text;
    // A file that exists but cannot be read is left alone rather than replaced by these lines.
    errno = 0;
    const EReadResult read = ReadFile(target, text);
    if (read == EReadResult::Failed) {
        result.strReason =
            errno != 0 ? Reason("cannot read", target, errno) : "not a settings file: " + target;
        return result;
    }
    // A file its owner made read-only stays as it is, although a rename could replace it.
    if (read == EReadResult::Ok && ::access(target.c_str(), W_OK) != 0) {
        result.strReason = Reason("cannot write", target, errno);
        return result;
    }
    for (const CProfileEntry& entry : entries) {
        text = EditText(text, name, Trim(entry.key), entry.value);
    }
    std::string whyNoNewFile;
    switch (ReplaceFile(target, text, &whyNoNewFile)) {
    case EReplace::Done:
        result.eHow = EProfileWrite::Replaced;
        return result;
    case EReplace::Failed:
        result.strReason = whyNoNewFile;
        return result;
    case EReplace::NoNewFile:
        break;
    }
    struct stat info {};
    if (::stat(target.c_str(), &info) != 0) {
        result.strReason = whyNoNewFile; // nothing to rewrite: the new file was the only way
        return result;
    }
    std::string whyNotInPlace;
    if (!RewriteInPlace(target, text, &whyNotInPlace)) {
        result.strReason = whyNotInPlace;
        return result;
    }
    result.eHow = EProfileWrite::RewrittenInPlace;
    result.strReason = whyNoNewFile;
    return result;
}

std::vector<std::string> GetPrivateProfileKeys(const std::string& section,
                                               const std::string& path) {
    std::vector<std::string> keys;
    std::string text;
    if (ReadFile(path, text) != EReadResult::Ok) {
        return keys;
    }
    bool bInSection = false;
    ForEachLine(text, [&](const CLineSpan&, const CIniLine& line) {
        if (line.eKind == ELineKind::Section) {
            bInSection = NamesEqual(line.name, Trim(section));
        } else if (bInSection && line.eKind == ELineKind::Key) {
            keys.emplace_back(line.name);
        }
        return true;
    });
    return keys;
}

bool HasPrivateProfileSection(const std::string& section, const std::string& path) {
    std::string text;
    return ReadFile(path, text) == EReadResult::Ok &&
           FindSectionTail(text, Trim(section)).has_value();
}

namespace {

bool IsControl(unsigned char c) {
    return (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f') || c == 0x7F;
}

// Why bytes are not settings text, or empty when they are.
std::string WhyNotText(std::string_view bytes, EProfileText* pKind) {
    if (bytes.substr(0, 2) == "\xFF\xFE" || bytes.substr(0, 2) == "\xFE\xFF") {
        *pKind = EProfileText::Utf16;
        return "it is UTF-16 text (byte order mark); save it as UTF-8";
    }
    std::size_t nZeroEven = 0;
    std::size_t nZeroOdd = 0;
    std::size_t nControls = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c == 0) {
            ++(i % 2 == 0 ? nZeroEven : nZeroOdd);
        } else if (IsControl(c)) {
            ++nControls;
        }
    }
    const std::size_t nZeros = nZeroEven + nZeroOdd;
    // ASCII in UTF-16 has a zero byte in every other place, on one side only.
    if (nZeros > 0 && nZeros * 3 >= bytes.size() && (nZeroEven == 0 || nZeroOdd == 0)) {
        *pKind = EProfileText::Utf16;
        return "it is UTF-16 text (every other byte is zero); save it as UTF-8";
    }
    // A stray control character is a typo; many of them, or any zero byte, is not text.
    if (nZeros > 0 || nControls * 32 > bytes.size()) {
        *pKind = EProfileText::Binary;
        return "it is not text (it holds zero bytes or control characters)";
    }
    if (bytes.find('\r') != bytes.npos && bytes.find('\n') == bytes.npos &&
        bytes.find('\r') + 1 < bytes.size()) {
        *pKind = EProfileText::CrOnly;
        return "its lines end in CR only, so the whole file is one line; save it with LF or "
               "CRLF line ends";
    }
    *pKind = EProfileText::Ok;
    return std::string();
}

} // namespace

std::string GroupDigits(unsigned long long n) {
    std::string digits = std::to_string(n);
    for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) {
        digits.insert(static_cast<std::size_t>(i), ",");
    }
    return digits;
}

CProfileText ReadProfileText(const std::string& path) {
    CProfileText result;
    errno = 0;
    long long nSize = -1;
    switch (ReadFile(path, result.text, &nSize)) {
    case EReadResult::Missing:
        result.eKind = EProfileText::Missing;
        result.strWhy = std::strerror(ENOENT);
        return result;
    case EReadResult::Failed:
        if (nSize >= 0) {
            result.eKind = EProfileText::TooLarge;
            result.strWhy = "it has " + GroupDigits(static_cast<unsigned long long>(nSize)) +
                            " bytes, more than the " +
                            std::to_string(PROFILE_MAX_FILE_SIZE / (1024 * 1024)) +
                            " MB a settings file may have";
        } else {
            result.eKind = EProfileText::Unreadable;
            result.strWhy = errno != 0 ? std::string(std::strerror(errno)) : "not a regular file";
        }
        return result;
    case EReadResult::Ok:
        break;
    }
    result.strWhy = WhyNotText(result.text, &result.eKind);
    return result;
}

void ForEachProfileLine(std::string_view text,
                        const std::function<void(const CProfileLine&)>& visit) {
    int nLine = 0;
    ForEachLine(text, [&](const CLineSpan&, const CIniLine& line) {
        CProfileLine out;
        out.nLine = ++nLine;
        out.eKind = line.bBlank                        ? EProfileLine::Blank
                    : line.bComment                    ? EProfileLine::Comment
                    : line.eKind == ELineKind::Section ? EProfileLine::Section
                    : line.eKind == ELineKind::Key     ? EProfileLine::Key
                                                       : EProfileLine::Other;
        out.name = line.name;
        out.value = line.value;
        out.bUnclosed = line.bUnclosed;
        out.bTrailing = line.bTrailing;
        visit(out);
        return true;
    });
}
