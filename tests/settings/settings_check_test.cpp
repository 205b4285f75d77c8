// What the settings file's readers would make of a file without a word: each is reported with
// the file and line, alike findings fold, and a hub is told what it cannot run with.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "app/settings.h"
#include "app/settings_check.h"
#include "platform/profile.h"
#include "platform/section_settings.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::TempDir;
using testing_support::WriteFile;

// One finding to a line, so that a part can be searched for in all of them at once and a failure
// shows the full list.
std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    return text;
}

constexpr const char* kGood = "[Setup]\nIP=127.0.0.1\nIPPort=9\n";

// A finding and a hub fault are separate results. A misspelt key is only a finding, while an empty
// IP is also a fault if the hub would have to dial the gateway.
TEST(SettingsCheck, ReportsWhatTheReadersTakeSilently) {
    struct Case {
        const char* pszName;
        std::string strText;
        std::vector<std::string> expected; // each in the findings; none: no finding at all
        bool bHubFault;
    };
    // With 300 characters the value is 45 over the 255 that are read.
    const std::string longIp(300, '1');
    // Texts with zero bytes are built with their length, as a plain literal would end at the first
    // one: 22 is the eleven characters of "[Setup]", a line end and "IP=" at two bytes each. In
    // the binary text the literal is split after \x7F because the E that follows would be read as
    // one more hexadecimal digit.
    const Case cases[] = {
        {"clean, any case, comments, quotes, CRLF",
         "\xEF\xBB\xBF; a comment\r\n[setup]\r\nip=\"127.0.0.1\"\r\nipport=9\r\ndst=2\r\n"
         "[Web] ; the pages\r\nListen=127.0.0.1:0\r\n",
         {},
         false},
        {"unknown key in [Setup]",
         std::string(kGood) + "IPPPort=8002\n",
         {"line 4: [Setup] IPPPort=...: not a key of this section"},
         false},
        {"unknown key in an extension, value not repeated",
         "[MQTT]\nPassword=secret\n",
         {"line 2: [MQTT] Password=...: not a key of this section"},
         false},
        {"unknown section",
         std::string(kGood) + "[Wbe]\nListen=1\n",
         {"line 4: [Wbe]: not a section of this program"},
         false},
        {"repeated key: the first is used",
         "[Setup]\nIP=127.0.0.1\nIP=127.0.0.2\n",
         {"line 3: [Setup] IP is given again (first at line 2); the value of line 2 is used"},
         false},
        {"repeated section",
         "[Web]\nListen=127.0.0.1:0\n[web]\nPerAddress=2\n",
         {"line 3: [web] is given again (first at line 1)"},
         false},
        {"header without ]",
         "[Web\nListen=127.0.0.1:0\n",
         {"line 1: [Web]: the header has no closing ']'"},
         false},
        {"header with text after ]",
         "[Wall]]\nTiles=1/1\n",
         {"line 1: [Wall]: text follows the header's ']'"},
         false},
        {"key outside any section",
         "IP=127.0.0.1\n[Setup]\n",
         {"line 1: IP=...: before any [Section] header"},
         false},
        {"neither key nor header",
         "[Setup]\nIPPort 9\n",
         {"line 2: neither [Section], key=value nor a ; comment"},
         false},
        {"IP cut to its limit",
         "[Setup]\nIP=" + longIp + "\n",
         {"line 2: [Setup] IP: the value has 300 characters; only the first 255 are read"},
         false},
        {"IP empty", "[Setup]\nIP=\nIPPort=9\n", {"line 2: [Setup] IP is empty"}, true},
        {"IP blanks only", "[Setup]\nIP=   \n", {"line 2: [Setup] IP is empty"}, true},
        // A hub fed by a broker never dials the gateway: reported, but it runs.
        {"IP empty beside [Source]",
         "[Setup]\nIP=\n[Source]\nMQTT=127.0.0.1:1883\n",
         {"line 2: [Setup] IP is empty"},
         false},
        // ... unless its own gateway link comes first: then it dials the gateway.
        {"IP empty beside [Source] Gateway=1",
         "[Setup]\nIP=\n[Source]\nMQTT=127.0.0.1:1883\nGateway=1\nFailover=3000\n",
         {"line 2: [Setup] IP is empty"},
         true},
        {"IPPort too large",
         "[Setup]\nIP=127.0.0.1\nIPPort=80020\n",
         {"line 3: [Setup] IPPort=80020: not a port from 1 to 65535"},
         true},
        {"IPPort zero", "[Setup]\nIPPort=0\n", {"line 2: [Setup] IPPort=0: not a port"}, true},
        {"IPPort negative",
         "[Setup]\nIPPort=-5\n",
         {"line 2: [Setup] IPPort=-5: not a port"},
         true},
        {"UTF-16 with BOM",
         std::string("\xFF\xFE[\0S\0]\0\n\0", 10),
         {"cannot be read as a settings file: it is UTF-16 text (byte order mark)"},
         true},
        {"UTF-16 without BOM",
         std::string("[\0S\0e\0t\0u\0p\0]\0\n\0I\0P\0=\0", 22),
         {"cannot be read as a settings file: it is UTF-16 text (every other byte is zero)"},
         true},
        {"binary",
         std::string("\x7F"
                     "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0[Setup]\n",
                     24),
         {"cannot be read as a settings file: it is not text"},
         true},
        {"CR-only line ends",
         "[Setup]\rIP=127.0.0.1\rIPPort=9\r",
         {"cannot be read as a settings file: its lines end in CR only"},
         true},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        const std::string file = dir.File("check.ini");
        // Each case writes over the same file, so the findings come from its text alone and the
        // path in them stays the same.
        WriteFile(file, c.strText);
        const CSettingsCheck check = CheckSettingsFile(file, IP_CHARS_FROM_OPTION_FILE);
        const std::string findings = Joined(check.findings);
        // Only a case that expects nothing rules out other findings. The rest check that their
        // parts are present and let further findings pass.
        if (c.expected.empty()) {
            EXPECT_EQ(findings, "");
        }
        for (const std::string& part : c.expected) {
            // The path and a space are put in front, so this also checks that each finding begins
            // its message with the file it is about.
            EXPECT_NE(findings.find(file + " " + part), std::string::npos) << part << "\nin:\n"
                                                                           << findings;
            if (part.rfind("cannot be read", 0) == 0) {
                // A file that is not text says so once, not once for each of its lines.
                EXPECT_EQ(check.findings.size(), 1u) << findings;
            }
        }
        // Both ways matter: a fault that is missing would let a hub start that cannot work, and
        // one too many would stop a hub that can.
        EXPECT_EQ(!check.hubFaults.empty(), c.bHubFault) << Joined(check.hubFaults);
    }
}

TEST(SettingsCheck, TheWindowReadsAsItAlwaysDid) {
    // The findings describe the reading; they do not change it.
    TempDir dir;
    const std::string file = dir.File("a.ini");
    // Each line has something that is reported, yet the readers get by: a header without its
    // bracket still opens [Setup], the first IP counts, and Dst is found under the repeated header
    // with text after it.
    WriteFile(file, "[Setup\nIP=127.0.0.1\nIP=127.0.0.2\nIPPort=80020\n[Setup]]\nDst=5\n");
    EXPECT_FALSE(CheckSettingsFile(file, IP_CHARS_FROM_OPTION_FILE).findings.empty());
    EXPECT_EQ(GetPrivateProfileString(SETTINGS_SECTION, KEY_IP, DEFAULT_IP, file, 256),
              "127.0.0.1");
    // The reader hands over the number as written, without a range check. Whether 80020 can be a
    // port is judged elsewhere.
    EXPECT_EQ(GetPrivateProfileInt(SETTINGS_SECTION, KEY_PORT, DEFAULT_PORT, file), 80020);
    EXPECT_EQ(GetPrivateProfileInt(SETTINGS_SECTION, KEY_DST, DEFAULT_DST, file), 5);
}

// Three ways of having no text are kept apart: too large, unreadable and missing. Only the first
// two are reported, and of a file that is simply not there a hub hears no fault either.
TEST(SettingsCheck, FilesThatAreNoTextAtAll) {
    TempDir dir;
    // Over the size limit: read as empty, and said so with its size (a sparse file).
    const std::string large = dir.File("large.ini");
    const int fd = ::open(large.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    // Setting the length makes the file one byte too large without writing any data. The limit is
    // 16 MB or 16,777,216 bytes, hence the 16,777,217 in the message.
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(PROFILE_MAX_FILE_SIZE) + 1), 0);
    ::close(fd);
    CSettingsCheck check = CheckSettingsFile(large, IP_CHARS_FROM_OPTION_FILE);
    EXPECT_EQ(check.eText, EProfileText::TooLarge);
    ASSERT_EQ(check.findings.size(), 1u);
    EXPECT_NE(check.findings[0].find("it has 16,777,217 bytes, more than the 16 MB"),
              std::string::npos)
        << check.findings[0];
    // To the readers this file is empty, but a hub must not take that for a file of defaults.
    EXPECT_FALSE(check.hubFaults.empty());

    // A folder where the file should be: said why.
    check = CheckSettingsFile(dir.File(""), IP_CHARS_FROM_OPTION_FILE);
    EXPECT_EQ(check.eText, EProfileText::Unreadable);
    // The single finding must exist before its text is looked at, so a failure ends the test here.
    ASSERT_EQ(check.findings.size(), 1u);
    EXPECT_NE(check.findings[0].find("not a regular file"), std::string::npos);

    // A missing file is the defaults, as the window's log says already: nothing more.
    check = CheckSettingsFile(dir.File("none.ini"), IP_CHARS_FROM_OPTION_FILE);
    EXPECT_EQ(check.eText, EProfileText::Missing);
    EXPECT_TRUE(check.findings.empty());
    EXPECT_TRUE(check.hubFaults.empty());
}

TEST(SettingsCheck, AlikeFindingsFold) {
    // Ten thousand unknown keys and three distinct typos among ten thousand repeats: the first
    // few of each kind by line, then one line for the rest of that kind.
    std::string text = "[Setup]\nIP=127.0.0.1\n";
    for (int i = 0; i < 10000; ++i) {
        text += "Typo" + std::to_string(i) + "=1\nIP=127.0.0.2\n";
    }
    TempDir dir;
    const std::string file = dir.File("many.ini");
    WriteFile(file, text);
    const auto start = std::chrono::steady_clock::now();
    const CSettingsCheck check = CheckSettingsFile(file, IP_CHARS_FROM_OPTION_FILE);
    // The limit is generous for 20,002 lines, but work that grew with the square of their number
    // could exceed it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    const std::string findings = Joined(check.findings);
    // Two kinds with three findings and one closing line each make 8. Each closing line counts
    // 10,000 - 3 = 9,997.
    EXPECT_EQ(check.findings.size(), 8u) << findings;
    for (const std::string& part :
         {file + " line 3: [Setup] Typo0=...", file + " line 7: [Setup] Typo2=...",
          file + ": and 9,997 more like it (unknown keys), the last at line 20,001",
          file + " line 4: [Setup] IP is given again",
          file + ": and 9,997 more like it (repeated keys), the last at line 20,002"}) {
        EXPECT_NE(findings.find(part), std::string::npos) << part << "\nin:\n" << findings;
    }
}

TEST(SettingsCheck, SectionProblemsFoldByKeyAndWordsNotByValue) {
    // These words follow every bad origin. Problems are of one kind when section, key and words
    // agree, so only the value differs between them.
    const std::string bad = ": not an origin like http://host:port; nothing is used instead.";
    std::vector<std::string> problems;
    for (int i = 0; i < 10000; ++i) {
        problems.push_back("[Web] AllowOrigins=bad" + std::to_string(i) + bad);
        // The two odd ones go in after bad1 and so become problems 2 and 3, with bad2 next. They
        // stand between alike problems to show that a kind is recognised even when its members are
        // not neighbours.
        if (i == 1) {
            // Another key, and other words for the same key: kinds of their own, in order.
            problems.push_back("[Web] PerAddress=0: not a whole number from 1 to 64; 8 is used "
                               "instead.");
            problems.push_back("[Web] AllowOrigins=x: listed twice; nothing is used instead.");
        }
    }
    const std::vector<std::string> folded = FoldProblems(problems);
    // Here the third of a kind carries the count on its own line, unlike the file's findings,
    // where a separate line gives it. Everything stays in the order of its first appearance, and
    // bad3 to bad9999 are the 9,997 not shown.
    const std::vector<std::string> expected = {
        "[Web] AllowOrigins=bad0" + bad,
        "[Web] AllowOrigins=bad1" + bad,
        problems[2],
        problems[3],
        "[Web] AllowOrigins=bad2" + bad + " (and 9,997 more like it)",
    };
    EXPECT_EQ(folded, expected);
    // Two alike problems are below the number that is shown in full, so they come back unchanged
    // and without a count.
    EXPECT_EQ(FoldProblems({problems[0], problems[1]}),
              (std::vector<std::string>{problems[0], problems[1]}));
}

// Sections and keys are matched without regard to case, as the mixed spellings here show.
TEST(SettingsCheck, KnowsTheKeysOfEachSection) {
    EXPECT_TRUE(IsKnownSection("setup"));
    EXPECT_TRUE(IsKnownSection("Source"));
    EXPECT_FALSE(IsKnownSection("Wbe"));
    EXPECT_TRUE(IsKnownKey("Setup", "DESCRIPTION"));
    EXPECT_TRUE(IsKnownKey("MQTT", "clientid"));
    // The same name is a key of one section and not of another.
    EXPECT_TRUE(IsKnownKey("Source", "MQTT"));
    EXPECT_TRUE(IsKnownKey("Source", "gateway"));
    EXPECT_TRUE(IsKnownKey("Source", "Failover"));
    // MQTT is a section and also a key of [Source], but not a key within itself. ClientId is the
    // reverse: [MQTT] has it and [Source] does not.
    EXPECT_FALSE(IsKnownKey("MQTT", "MQTT"));
    EXPECT_FALSE(IsKnownKey("Source", "ClientId"));
    // Listen is a key of [Web], but an unknown section has no known keys, whatever their names.
    EXPECT_FALSE(IsKnownKey("Wbe", "Listen"));
}

} // namespace
