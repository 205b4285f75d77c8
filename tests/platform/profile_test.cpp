/*
 * Exercises the INI reading and writing functions of platform/profile.h against real files in a
 * fresh temporary folder. Each test puts bytes on disk, calls the functions, then compares the
 * value returned, the whole file text or the folder listing, so a change to an unrelated line also
 * shows. The fixture holds the folder and the file path that its helpers share. SetUp creates only
 * the folder: tests about a missing file rely on nothing being there until they write it. The
 * value table runs in a derived, parameterised fixture, once for each kind of line end.
 */
#include "platform/profile.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

class ProfileTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "tavrin-profile-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so it needs a writable string, and pattern
        // holds the real folder name only after this call succeeded.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
        m_strPath = (m_dir / "VNX.INI").string();
    }
    void TearDown() override { fs::remove_all(m_dir); }

    void WriteText(const std::string& text) const {
        // The stream is a temporary: it is flushed and closed at the end of this statement, before
        // the function under test opens the file. Earlier content is truncated.
        std::ofstream(m_strPath, std::ios::binary) << text;
    }
    std::string ReadText() const {
        std::ifstream in(m_strPath, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
    // The iteration order is unspecified, so callers compare with an empty list or a single name.
    // A test that expects more names must sort them first.
    std::vector<std::string> DirEntries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_dir)) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }
    // The default "<def>" tells a missing key from a key with an empty value. The size of 256 cuts
    // longer values to 255 characters.
    std::string Get(const std::string& section, const std::string& key) const {
        return GetPrivateProfileString(section, key, "<def>", m_strPath, 256);
    }

    fs::path m_dir;
    std::string m_strPath;
};

// Each line stands for one reading rule, and the table in ReadsValuesByClassicRules names the
// expected result. IP is in two sections with different values, so a lookup that ignored the
// section would be caught.
const char* const kSample = "; settings of the display\n"
                            "[Setup]\n"
                            "IP = 127.0.0.1  \n"
                            "  Indented\t=\tyes\n"
                            "Quoted=\"  two blanks  \"\n"
                            "Single='x'\n"
                            "Unbalanced=\"abc'\n"
                            "Empty=\n"
                            "Inline=5 ; not a comment\n"
                            ";Commented=1\n"
                            "NoEquals\n"
                            "\n"
                            "[ Other ]\n"
                            "IP=9.9.9.9\n";

struct SReadCase {
    const char* szSection;
    const char* szKey;
    const char* szExpected;
};

// Each case is read from the sample with LF and with CRLF line ends.
class ProfileReadTest : public ProfileTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ProfileReadTest, ReadsValuesByClassicRules) {
    std::string text = kSample;
    if (GetParam()) {
        std::string crlf;
        for (char c : text) {
            crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
        }
        text = crlf;
    }
    WriteText(text);
    // Section and key match without regard to case or surrounding blanks, also for the header "[
    // Other ]". One matching pair of quotes is taken off and the blanks inside it stay; an
    // unbalanced pair is left as it is. A semicolon starts a comment only at the start of a line,
    // so Inline keeps its whole text. A line without '=' defines no key.
    const SReadCase cases[] = {
        {"Setup", "IP", "127.0.0.1"},
        {"sETUP", "ip", "127.0.0.1"},
        {" Setup ", " IP ", "127.0.0.1"},
        {"Setup", "Indented", "yes"},
        {"Setup", "Quoted", "  two blanks  "},
        {"Setup", "Single", "x"},
        {"Setup", "Unbalanced", "\"abc'"},
        {"Setup", "Empty", ""},
        {"Setup", "Inline", "5 ; not a comment"},
        {"Setup", "Commented", "<def>"},
        {"Setup", ";Commented", "<def>"},
        {"Setup", "NoEquals", "<def>"},
        {"Setup", "Missing", "<def>"},
        {"Other", "ip", "9.9.9.9"},
        {"Absent", "IP", "<def>"},
    };
    for (const SReadCase& c : cases) {
        EXPECT_EQ(Get(c.szSection, c.szKey), c.szExpected) << c.szSection << "/" << c.szKey;
    }
}

// Bool() yields false and true, which are the LF run and the CRLF run.
INSTANTIATE_TEST_SUITE_P(LineEnds, ProfileReadTest, ::testing::Bool());

TEST_F(ProfileTest, MissingFileGivesDefaults) {
    EXPECT_EQ(Get("Setup", "IP"), "<def>");
    EXPECT_EQ(GetPrivateProfileInt("Setup", "IPPort", 8002, m_strPath), 8002);
    // Reading must not create the file as a side effect.
    EXPECT_TRUE(DirEntries().empty());
}

// The size counts the terminating zero of a C buffer: 4 leaves room for "abc", 7 is just enough
// for the six characters of "abcdef", and both 1 and 0 leave none. The default is cut in the same
// way, so "default" becomes "def".
TEST_F(ProfileTest, StringIsCutToTheBufferSize) {
    WriteText("[Setup]\nIP=abcdef\n");
    EXPECT_EQ(GetPrivateProfileString("Setup", "IP", "", m_strPath, 4), "abc");
    EXPECT_EQ(GetPrivateProfileString("Setup", "IP", "", m_strPath, 7), "abcdef");
    EXPECT_EQ(GetPrivateProfileString("Setup", "IP", "", m_strPath, 1), "");
    EXPECT_EQ(GetPrivateProfileString("Setup", "IP", "", m_strPath, 0), "");
    EXPECT_EQ(GetPrivateProfileString("Setup", "No", "default", m_strPath, 4), "def");
}

// The default -7 differs from every number in the table, so a fallback cannot be mistaken for a
// parsed value. Parsing stops at the first character that is not a digit: "12abc" gives 12 and
// "0x10" gives 0. With no digit at all, as in "-" or an empty value, the default is returned.
// Numbers beyond the range of int stop at INT_MAX or INT_MIN instead of wrapping.
TEST_F(ProfileTest, IntegerForms) {
    const struct {
        const char* szValue;
        int nExpected;
    } cases[] = {
        {"12", 12},
        {" 12", 12},
        {"+5", 5},
        {"-3", -3},
        {"12abc", 12},
        {"abc", -7},
        {"", -7},
        {"-", -7},
        {"0x10", 0},
        {"\"42\"", 42},
        {"2147483647", INT_MAX},
        {"99999999999999999999", INT_MAX},
        {"-2147483648", INT_MIN},
        {"-99999999999999999999", INT_MIN},
    };
    for (const auto& c : cases) {
        WriteText(std::string("[Setup]\nN=") + c.szValue + "\n");
        // The lower-case names check that the integer form finds keys without regard to case as
        // well.
        EXPECT_EQ(GetPrivateProfileInt("setup", "n", -7, m_strPath), c.nExpected)
            << "value '" << c.szValue << "'";
    }
    EXPECT_EQ(GetPrivateProfileInt("Setup", "Missing", -7, m_strPath), -7);
}

TEST_F(ProfileTest, WriteCreatesFileAndSection) {
    ASSERT_TRUE(WritePrivateProfileString("Setup", "IP", "127.0.0.1", m_strPath));
    // The first write makes both the file and the section header; the second finds the section and
    // adds its key at the end.
    EXPECT_EQ(ReadText(), "[Setup]\nIP=127.0.0.1\n");
    ASSERT_TRUE(WritePrivateProfileString("Setup", "IPPort", "8002", m_strPath));
    EXPECT_EQ(ReadText(), "[Setup]\nIP=127.0.0.1\nIPPort=8002\n");
    EXPECT_EQ(GetPrivateProfileInt("Setup", "IPPort", 0, m_strPath), 8002);
}

TEST_F(ProfileTest, WriteKeepsEveryOtherLineAndItsLineEnds) {
    WriteText("; top comment\r\n"
              "[Setup]\r\n"
              "  ip = 1.2.3.4 \r\n"
              "; keep me\r\n"
              "Dst=3\r\n"
              "\r\n"
              "[Other]\r\n"
              "IP=9.9.9.9\r\n");
    ASSERT_TRUE(WritePrivateProfileString("Setup", "IP", "127.0.0.1", m_strPath));
    // A new key goes after the last line of its section that is not blank, here after "Dst=3", so
    // the empty line still separates it from [Other].
    ASSERT_TRUE(WritePrivateProfileString("SETUP", "LV", "2", m_strPath));
    // A new section goes to the end of the file with an empty line before it. Added lines take the
    // CRLF that the file already uses.
    ASSERT_TRUE(WritePrivateProfileString("Third", "A", "b", m_strPath));
    EXPECT_EQ(ReadText(), "; top comment\r\n"
                          "[Setup]\r\n"
                          "IP=127.0.0.1\r\n"
                          "; keep me\r\n"
                          "Dst=3\r\n"
                          "LV=2\r\n"
                          "\r\n"
                          "[Other]\r\n"
                          "IP=9.9.9.9\r\n"
                          "\r\n"
                          "[Third]\r\n"
                          "A=b\r\n");
    EXPECT_EQ(Get("Other", "IP"), "9.9.9.9");
}

TEST_F(ProfileTest, WriteAppendsAfterALastLineWithoutLineEnd) {
    WriteText("[Setup]\nIP=1.2.3.4");
    ASSERT_TRUE(WritePrivateProfileString("Setup", "ID", "2", m_strPath));
    EXPECT_EQ(ReadText(), "[Setup]\nIP=1.2.3.4\nID=2\n");
}

TEST_F(ProfileTest, SeveralKeysAreAppliedToTheTextAndStoredOnce) {
    WriteText("[Setup]\nIP=1.2.3.4\n[Other]\nx=1\n");
    // An existing key is replaced where it stands, in the spelling of the entry; new keys follow
    // in the order of the list. So "ip" stays first, though IPPort is listed before it.
    const CProfileWriteResult result = WritePrivateProfileStrings(
        "Setup", {{"IPPort", "8002"}, {"ip", "127.0.0.1"}, {"Dst", "3"}}, m_strPath);
    EXPECT_EQ(result.eHow, EProfileWrite::Replaced);
    EXPECT_EQ(result.strReason, "");
    EXPECT_EQ(ReadText(), "[Setup]\nip=127.0.0.1\nIPPort=8002\nDst=3\n[Other]\nx=1\n");
    EXPECT_EQ(DirEntries(), std::vector<std::string>{"VNX.INI"});
    // One value that cannot be stored stops the whole write: no key is half saved.
    const CProfileWriteResult refused = WritePrivateProfileStrings(
        "Setup", {{"IP", "127.0.0.2"}, {"Dst", "4\n[Evil]"}, {"LV", "2"}}, m_strPath);
    EXPECT_EQ(refused.eHow, EProfileWrite::Failed);
    EXPECT_NE(refused.strReason.find("Dst"), std::string::npos) << refused.strReason;
    // IP comes before the refused Dst in the list and LV after it. The unchanged text shows that
    // neither was stored.
    EXPECT_EQ(ReadText(), "[Setup]\nip=127.0.0.1\nIPPort=8002\nDst=3\n[Other]\nx=1\n");
}

// The lines of text without their line ends (LF, CRLF, or a CR that ends the file); any
// further CR is part of the line.
std::vector<std::string> LinesOf(const std::string& text) {
    // For example "x\r\ny\r\r" gives "x" and "y\r": one CR goes with each line end, and the second
    // CR at the end of the file belongs to the line.
    std::vector<std::string> lines;
    std::size_t nStart = 0;
    while (nStart < text.size()) {
        std::size_t nLf = text.find('\n', nStart);
        // Without a further LF the count is npos, which takes the rest of the text.
        std::string line = text.substr(nStart, nLf == std::string::npos ? nLf : nLf - nStart);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
        nStart = nLf == std::string::npos ? text.size() : nLf + 1;
    }
    return lines;
}

// Writing keys changes only their lines: every other line keeps its bytes and its value, with
// any line ends, also when the file's last line ends in two CRs or has no line end at all.
TEST_F(ProfileTest, WritingKeysKeepsEveryOtherLineForEachLineEnd) {
    // Six line ends with three layouts make 18 files, each written anew before its keys are set.
    const struct {
        const char* szName;
        const char* szEol;  // between lines
        const char* szLast; // after the last line
    } ends[] = {
        {"LF", "\n", "\n"},
        {"CRLF", "\r\n", "\r\n"},
        {"CRLF, CR CR at the end", "\r\n", "\r\r"},
        {"LF, CR CR at the end", "\n", "\r\r"},
        {"CRLF, no final line end", "\r\n", ""},
        {"LF, no final line end", "\n", ""},
    };
    // The section written to is last, so new keys go after the file's last line; or absent, so
    // a new section follows it.
    const std::vector<std::vector<std::string>> layouts = {
        {"; top", "[Other]", "IP=9.9.9.9", "[Setup]", "IP=1.2.3.4", "Dst = 7 ", "Tail=keep"},
        {"[Setup]", "Tail=keep", "IP=1.2.3.4", "", "[Other]", "Tail=other"},
        {"; only others", "[Other]", "Tail=other"},
    };
    // The first layout already has IP and Dst, the second only IP, and the third has no [Setup] at
    // all, so replacing, adding and creating are all covered by the same list.
    const std::vector<CProfileEntry> written = {
        {"IP", "127.0.0.1"}, {"IPPort", "8002"}, {"Dst", "3"}, {"LV", "2"}};
    for (const auto& end : ends) {
        for (const auto& layout : layouts) {
            std::string text;
            for (std::size_t i = 0; i < layout.size(); ++i) {
                text += layout[i] + (i + 1 < layout.size() ? end.szEol : end.szLast);
            }
            SCOPED_TRACE(std::string(end.szName) + ": " + text);
            WriteText(text);
            // The values are read before the write and compared with a second read after it. The
            // test thus asks only that they stay the same, not how the reader treats a value that
            // ends in CRs.
            const std::string tailBefore = Get("Setup", "Tail");
            const std::string otherBefore = Get("Other", "Tail");
            ASSERT_EQ(WritePrivateProfileStrings("Setup", written, m_strPath).eHow,
                      EProfileWrite::Replaced);
            const std::string after = ReadText();
            // Every old line but the written keys' appears, byte for byte and in order.
            const std::vector<std::string> newLines = LinesOf(after);
            // The index only moves forward, so a line that survived but moved ahead of an earlier
            // one counts as lost. It stays on a match, which is enough because no layout repeats a
            // line. Once a line is missing, the index is at the end and the lines after it are
            // reported too.
            std::size_t nAt = 0;
            for (const std::string& line : LinesOf(text)) {
                if (line.rfind("IP=1", 0) == 0 || line.rfind("Dst", 0) == 0) {
                    continue;
                }
                while (nAt < newLines.size() && newLines[nAt] != line) {
                    ++nAt;
                }
                EXPECT_LT(nAt, newLines.size()) << "line changed or lost: '" << line << "'";
            }
            EXPECT_EQ(Get("Setup", "Tail"), tailBefore);
            EXPECT_EQ(Get("Other", "Tail"), otherBefore);
            // Only the first layout has an IP in [Other], as its third line. In the others the key
            // written to [Setup] must not appear there.
            EXPECT_EQ(Get("Other", "IP"), layout[2] == "IP=9.9.9.9" ? "9.9.9.9" : "<def>");
            for (const CProfileEntry& entry : written) {
                EXPECT_EQ(Get("Setup", entry.key), entry.value);
            }
        }
    }
}

// The reader trims blanks and takes off one pair of quotes, so such values need protection when
// written: a bare "quoted" in quotes would come back without them. Each pass replaces the same
// key, so old quoting must not linger either.
TEST_F(ProfileTest, ValuesReadBackExactlyAsWritten) {
    for (const char* szValue :
         {"", "plain", "  blanks around  ", "\"quoted\"", "'single'", "mid \"quote", "a=b;c"}) {
        ASSERT_TRUE(WritePrivateProfileString("Setup", "V", szValue, m_strPath));
        EXPECT_EQ(Get("Setup", "V"), szValue);
    }
}

// Each refused input would change the structure of the file: a CR or LF starts a new line, '='
// ends the key early, a leading ';' makes a comment, and ']' closes the header early. Blank keys
// and empty section names are refused as well. The final comparison shows that a refusal leaves
// the file untouched.
TEST_F(ProfileTest, WriteRefusesWhatWouldBreakTheFile) {
    WriteText("[Setup]\nIP=1.2.3.4\n");
    EXPECT_FALSE(WritePrivateProfileString("Setup", "IP", "1\n[Evil]\nx=1", m_strPath));
    EXPECT_FALSE(WritePrivateProfileString("Setup", "IP", "1\r", m_strPath));
    EXPECT_FALSE(WritePrivateProfileString("Setup", "A=B", "1", m_strPath));
    EXPECT_FALSE(WritePrivateProfileString("Setup", ";A", "1", m_strPath));
    EXPECT_FALSE(WritePrivateProfileString("Setup", " ", "1", m_strPath));
    EXPECT_FALSE(WritePrivateProfileString("Se]tup", "A", "1", m_strPath));
    EXPECT_FALSE(WritePrivateProfileString("", "A", "1", m_strPath));
    EXPECT_EQ(ReadText(), "[Setup]\nIP=1.2.3.4\n");
}

TEST_F(ProfileTest, ReplaceIsAtomicAndKeepsTheFileMode) {
    WriteText("[Setup]\nIP=1.2.3.4\n");
    ASSERT_EQ(::chmod(m_strPath.c_str(), 0640), 0);
    ASSERT_TRUE(WritePrivateProfileString("Setup", "IP", "127.0.0.1", m_strPath));
    EXPECT_EQ(DirEntries(), std::vector<std::string>{"VNX.INI"}); // no temporary file left
    struct stat info {};
    ASSERT_EQ(::stat(m_strPath.c_str(), &info), 0);
    // The mask drops the file type bits and keeps the permission bits with setuid, setgid and
    // sticky.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST_F(ProfileTest, WriteThroughSymbolicLinkKeepsTheLink) {
    const fs::path real = m_dir / "real.ini";
    std::ofstream(real) << "[Setup]\nIP=1.2.3.4\n";
    // The settings path itself is the link here. Renaming a new file onto it would put a regular
    // file in place of the link, so the write has to reach the target.
    fs::create_symlink(real, m_strPath);
    ASSERT_TRUE(WritePrivateProfileString("Setup", "IP", "127.0.0.1", m_strPath));
    EXPECT_TRUE(fs::is_symlink(m_strPath));
    EXPECT_EQ(Get("Setup", "IP"), "127.0.0.1");
}

TEST_F(ProfileTest, FilesThatAreNotSettingsAreNeitherReadNorReplaced) {
    // Too large: sparse, so it costs no disk.
    WriteText("[Setup]\nIP=1.2.3.4\n");
    // The file grows to one byte over the limit and its first lines stay intact. Getting "<def>"
    // therefore means that the whole file is refused, not read up to the limit.
    ASSERT_EQ(::truncate(m_strPath.c_str(), PROFILE_MAX_FILE_SIZE + 1), 0);
    EXPECT_EQ(Get("Setup", "IP"), "<def>");
    EXPECT_FALSE(WritePrivateProfileString("Setup", "IP", "127.0.0.1", m_strPath));
    EXPECT_EQ(fs::file_size(m_strPath), PROFILE_MAX_FILE_SIZE + 1);
    // Not a regular file.
    fs::remove(m_strPath);
    fs::create_directory(m_strPath);
    EXPECT_EQ(Get("Setup", "IP"), "<def>");
    EXPECT_FALSE(WritePrivateProfileString("Setup", "IP", "127.0.0.1", m_strPath));
    EXPECT_TRUE(fs::is_directory(m_strPath));
}

TEST_F(ProfileTest, HugeLineWithinTheLimitIsRead) {
    const std::string longValue(1 << 20, 'v');
    WriteText("[Setup]\nJunk=" + std::string(1 << 20, 'j') + "\nIP=" + longValue + "\n");
    // One more than the length leaves room for the terminating zero, so the value of 1048576
    // characters comes back uncut.
    EXPECT_EQ(GetPrivateProfileString("Setup", "IP", "", m_strPath, longValue.size() + 1),
              longValue);
    ASSERT_TRUE(WritePrivateProfileString("Setup", "IP", "127.0.0.1", m_strPath));
    EXPECT_EQ(Get("Setup", "IP"), "127.0.0.1");
    // Get cuts at 255 characters; a full 255 shows that the long neighbouring line is still there
    // after the write.
    EXPECT_EQ(Get("Setup", "Junk").size(), 255u);
}

} // namespace
