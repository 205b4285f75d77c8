// Which settings file is used, and what is read from and written to it.
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "app/settings.h"
#include "platform/app_env.h"
#include "platform/event_log.h"
#include "tests/support/test_support.h"
#include "ui/umd_dlg.h"

namespace {

using testing_support::ReadFile;
using testing_support::WriteFile;

// Each value here except the IP differs from the default that ValuesDefaultsAndOddities expects
// (port 9001 against 8002, Dst 7 against 1, DESCRIPTION 0 against 1), so a key that falls back to
// its default shows up in a check.
std::string Settings(const std::string& ip) {
    return "[Setup]\nIP=" + ip + "\nIPPort=9001\nDst=7\nID=3\nLV=2\nTALLY=4\nDESCRIPTION=0\n";
}

class SettingsFile : public ::testing::Test {
protected:
    void SetUp() override {
        m_defaultFile = m_dir.File("VNX.INI");
        AfxSetProfilePath(m_defaultFile);
        WriteFile(m_defaultFile, Settings("127.0.0.9"));
        // Relative names resolve against the current directory: a folder of the test's own.
        m_cwd = m_dir.File("cwd");
        std::filesystem::create_directories(m_cwd + "/sub");
        WriteFile(m_cwd + "/rel.ini", Settings("127.0.0.2"));
        WriteFile(m_cwd + "/sub/a.ini", Settings("127.0.0.3"));
        // Taken before the switch on the next line, because TearDown has to return to this folder.
        m_oldCwd = std::filesystem::current_path();
        std::filesystem::current_path(m_cwd);
        std::filesystem::create_directories(m_dir.File("My Files"));
        WriteFile(m_dir.File("My Files/a.ini"), Settings("127.0.0.4"));
        WriteFile(m_dir.File("abs.ini"), Settings("127.0.0.5"));
        // The log belongs to the whole process and the sink holds a pointer to this fixture, so
        // TearDown must remove it. Lines are appended until a test clears m_log.
        CEventLog::Global().SetSink([this](const std::string& line) { m_log += line; });
    }
    void TearDown() override {
        CEventLog::Global().SetSink({});
        // The current directory is shared by the whole process; left as it is, later tests would
        // resolve relative names in this test's folder.
        std::filesystem::current_path(m_oldCwd);
        AfxSetProfilePath("");
        AfxSetCommandLine("");
    }
    // Loads with the given command line; returns the IP read, which names the file used.
    std::string Load(const std::string& commandLine) {
        AfxSetCommandLine(commandLine);
        // A new window object for each load, so no value from an earlier load can pass for one
        // just read. The command line has to be set before LoadSettings runs.
        m_pDlg = std::make_unique<CUmdDlg>();
        m_pDlg->LoadSettings();
        return m_pDlg->m_strIp;
    }

    testing_support::TempDir m_dir;
    testing_support::BoxRecorder m_boxes;
    std::string m_defaultFile, m_cwd, m_log;
    std::filesystem::path m_oldCwd;
    // Declared last and so destroyed first, while the folder and the box recorder still exist.
    std::unique_ptr<CUmdDlg> m_pDlg;
};

// Three outcomes are told apart: the named file is used; the command line is refused by its form,
// which is logged without a box; or the name is well formed but no regular file is there, which is
// logged and also shows the box. The last two fall back to 127.0.0.9.
TEST_F(SettingsFile, CommandLinePicksTheFile) {
    struct Case {
        std::string commandLine;
        std::string ip;  // names the file read
        bool box;        // "The specified INI file is not found."
        std::string log; // the line that says what was not taken (empty: none)
    };
    const std::string abs = m_dir.File("abs.ini");
    // Ends the log line of each row that falls back to the default file. The odd.ini row goes
    // without it, since that file is used despite its repeated key.
    const std::string usingDefault = "; using " + m_dir.File("VNX.INI") + "\n";
    const Case cases[] = {
        {"", "127.0.0.9", false, ""},
        {"-f " + abs, "127.0.0.5", false, ""},
        {"   -f   " + abs, "127.0.0.5", false, ""},
        {"-f" + abs, "127.0.0.5", false, ""},
        {"-f rel.ini", "127.0.0.2", false, ""},
        {"-frel.ini", "127.0.0.2", false, ""},
        {"-f ./sub/../rel.ini", "127.0.0.2", false, ""},
        {"-f sub/a.ini", "127.0.0.3", false, ""},
        {"-f \"" + m_dir.File("My Files/a.ini") + "\"", "127.0.0.4", false, ""},
        {"-f " + m_dir.File("abs.Ini"), "127.0.0.9", false,
         "command line \"-f " + m_dir.File("abs.Ini") +
             "\" ignored: the file name must end in .ini or .INI exactly" + usingDefault},
        {"-F " + abs, "127.0.0.9", false,
         "command line \"-F " + abs + "\" ignored: the option is -f, in lower case" + usingDefault},
        {"-f " + abs + " ", "127.0.0.9", false,
         "command line \"-f " + abs + " \" ignored: a blank follows the file name" + usingDefault},
        {"-f " + abs + " -x", "127.0.0.9", false,
         "command line \"-f " + abs + " -x\" ignored: more than one word follows -f" +
             usingDefault},
        {"/x -f " + abs, "127.0.0.9", false,
         "command line \"/x -f " + abs +
             "\" ignored: only -f followed by a settings file is taken" + usingDefault},
        {"-f", "127.0.0.9", false, "command line \"-f\" ignored: -f names no file" + usingDefault},
        {"-f " + m_dir.File("missing.ini"), "127.0.0.9", true,
         "settings file " + m_dir.File("missing.ini") + " not found (No such file or directory)" +
             usingDefault},
        {"-f missing.ini", "127.0.0.9", true,
         "settings file " + m_cwd + "/missing.ini not found (No such file or directory)" +
             usingDefault},
        {"-f " + m_dir.File("My Files") + "/.ini", "127.0.0.9", true,
         "settings file " + m_dir.File("My Files") + "/.ini not found (No such file or directory)" +
             usingDefault},
        {"-f " + m_dir.File("dir.ini"), "127.0.0.9", true,
         "settings file " + m_dir.File("dir.ini") + " not found (not a regular file)" +
             usingDefault},
        // What the reading takes silently is logged with the line; the value read is the same.
        {"-f " + m_dir.File("odd.ini"), "127.0.0.6", false,
         "settings: " + m_dir.File("odd.ini") +
             " line 3: [Setup] IP is given again (first at line 2); the value of line 2 is used\n"},
    };
    // A folder whose name ends in .ini passes the check of the name and fails only for not being a
    // regular file.
    std::filesystem::create_directories(m_dir.File("dir.ini"));
    WriteFile(m_dir.File("odd.ini"), "[Setup]\nIP=127.0.0.6\nIP=127.0.0.7\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.commandLine);
        m_boxes.Clear();
        // Without this, a line logged for an earlier row could satisfy or spoil the searches
        // below.
        m_log.clear();
        EXPECT_EQ(Load(c.commandLine), c.ip);
        EXPECT_EQ(m_boxes.Texts().size(), c.box ? 1u : 0u);
        if (c.box) {
            EXPECT_EQ(m_boxes.Texts()[0], "The specified INI file is not found.");
            EXPECT_EQ(m_boxes.Boxes()[0].caption, AfxGetAppName());
        }
        // The file in use is always logged with its absolute path.
        EXPECT_NE(m_log.find(" tavrin: settings: /"), std::string::npos) << m_log;
        if (c.log.empty()) {
            EXPECT_EQ(m_log.find("ignored"), std::string::npos) << m_log;
        } else {
            // The leading program name and the line end inside c.log tie the match to a complete
            // message, not just a part of one.
            EXPECT_NE(m_log.find(" tavrin: " + c.log), std::string::npos) << m_log;
        }
    }
    // A relative name is kept as the absolute path it resolved to: saves go there even after
    // the current directory changes.
    Load("-f rel.ini");
    EXPECT_EQ(m_pDlg->SettingsFile(), m_cwd + "/rel.ini");
    // Without the default file, the log says the defaults are used.
    std::filesystem::remove(m_defaultFile);
    m_log.clear();
    // The capital -F is refused before x.ini is looked for, so the message gives the option as the
    // reason, then reports the missing default file.
    Load("-F x.ini");
    EXPECT_NE(m_log.find("ignored: the option is -f, in lower case; using defaults: no file (" +
                         m_defaultFile + " not found)\n"),
              std::string::npos)
        << m_log;
}

TEST_F(SettingsFile, ValuesDefaultsAndOddities) {
    struct Case {
        std::string content;
        std::string ip;
        int port, dst, id, level, tally, description;
    };
    // Section and key names match in any case, and blanks and quotes around a value are dropped.
    // Numbers are not limited: port 90000 and TALLY -3 come through. In the last row "abc" and an
    // empty Dst give the defaults 8002 and 1, while "12x" gives its leading 12.
    const Case cases[] = {
        {Settings("127.0.0.1"), "127.0.0.1", 9001, 7, 3, 2, 4, 0},
        {"", DEFAULT_IP, 8002, 1, 2, 1, 1, 1},
        {"[Other]\nIP=127.0.0.1\n", DEFAULT_IP, 8002, 1, 2, 1, 1, 1},
        {"[setup]\n ip = \"127.0.0.1\" \nIPPORT=90000\nLV=9\nTALLY=-3\n", "127.0.0.1", 90000, 1,
         2, 9, -3, 1},
        {"[Setup]\nIP=127.0.0.1\nIPPort=abc\nDst=\nID=12x\nDESCRIPTION=2\n", "127.0.0.1", 8002, 1,
         12, 1, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        WriteFile(m_dir.File("values.ini"), c.content);
        EXPECT_EQ(Load("-f " + m_dir.File("values.ini")), c.ip);
        EXPECT_EQ(m_pDlg->m_nPort, c.port);
        EXPECT_EQ(m_pDlg->m_nDst, c.dst);
        EXPECT_EQ(m_pDlg->m_nId.load(), c.id);
        EXPECT_EQ(m_pDlg->m_nLevel, c.level);
        EXPECT_EQ(m_pDlg->m_nTallyGroup, c.tally);
        EXPECT_EQ(m_pDlg->m_bDescription, c.description);
    }
    // At most 255 characters of the address are read from a file named with -f.
    WriteFile(m_dir.File("long.ini"), "[Setup]\nIP=" + std::string(300, 'a') + "\n");
    // A longer address is cut, not refused: 300 characters in the file give the first 255.
    EXPECT_EQ(Load("-f " + m_dir.File("long.ini")).size(), 255u);
}

TEST_F(SettingsFile, SaveWritesAllKeysAndKeepsTheRest) {
    const std::string path = m_dir.File("save.ini");
    WriteFile(path, "; my display\r\n[Other]\r\nkeep=1\r\n[Setup]\r\nDst=5\r\n; note\r\n");
    Load("-f " + path);
    m_pDlg->m_strIp = "127.0.0.1";
    // One above the highest port number, and with the negative ID below it shows that saving
    // stores numbers without limiting them.
    m_pDlg->m_nPort = 65536;
    m_pDlg->m_nId = -4;
    m_pDlg->SaveSettings();
    const std::string text = ReadFile(path);
    EXPECT_NE(text.find("; my display"), std::string::npos);
    EXPECT_NE(text.find("keep=1"), std::string::npos);
    EXPECT_NE(text.find("; note"), std::string::npos);
    // Read back through a fresh window object: every key as stored.
    EXPECT_EQ(Load("-f " + path), "127.0.0.1");
    EXPECT_EQ(m_pDlg->m_nPort, 65536);
    EXPECT_EQ(m_pDlg->m_nDst, 5);
    EXPECT_EQ(m_pDlg->m_nId.load(), -4);
    EXPECT_EQ(m_pDlg->m_nLevel, 1);
    EXPECT_EQ(m_pDlg->m_bDescription, 1);
    // Looked for in the text itself, because a key left out of the save would read back as its
    // default and pass the checks above. "IP=" cannot match within "IPPort=".
    for (const char* key : {"IP=", "IPPort=", "Dst=", "ID=", "LV=", "TALLY=", "DESCRIPTION="}) {
        EXPECT_NE(text.find(key), std::string::npos) << key;
    }
}

// Saving unchanged values writes back exactly the bytes that were read, 8-bit text included.
TEST_F(SettingsFile, UnchangedSaveKeepsTheFileByteForByte) {
    const std::string path = m_dir.File("bytes.ini");
    // The address is not valid UTF-8, so any conversion of the text on the way would change it.
    // All seven keys are present, which leaves the save nothing to add, and the CRLF line ends
    // must survive too.
    const std::string content = "[Setup]\r\nIP=\xE9\x80\xFF\xA0.x\r\nIPPort=9001\r\nDst=7\r\n"
                                "ID=3\r\nLV=2\r\nTALLY=4\r\nDESCRIPTION=0\r\n; caf\xE9\r\n";
    WriteFile(path, content);
    EXPECT_EQ(Load("-f " + path), "\xE9\x80\xFF\xA0.x");
    m_pDlg->SaveSettings();
    EXPECT_EQ(ReadFile(path), content);
}

TEST_F(SettingsFile, RefusedOptionFileSavesToTheDefaultFile) {
    // With the default file gone, its presence after the save proves that the save created it.
    // Loading then finds no file at all, which is why DEFAULT_IP is the address written.
    std::filesystem::remove(m_defaultFile);
    Load("-f " + m_dir.File("missing.ini"));
    EXPECT_FALSE(std::filesystem::exists(m_defaultFile)); // never written by loading
    m_pDlg->SaveSettings();
    EXPECT_NE(ReadFile(m_defaultFile).find(std::string("IP=") + DEFAULT_IP), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(m_dir.File("missing.ini")));
}

} // namespace
