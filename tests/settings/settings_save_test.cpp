// Saving the settings where the file system says no, and settings paths that are not files.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <filesystem>
#include <linux/fs.h>
#include <mutex>
#include <optional>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include "app/settings.h"
#include "platform/app_env.h"
#include "platform/msgbox.h"
#include "tests/support/test_support.h"
#include "ui/umd_dlg.h"

namespace {

using testing_support::ReadFile;
using testing_support::WriteFile;

const char* const kOldSettings = "; studio A\n[Setup]\nIP=127.0.0.7\nIPPort=9001\n";

// Makes a file or folder read-only in a way that holds for root too, who passes every
// permission bit: the immutable flag; for other users the permission bits do. Undone when it
// goes out of scope.
class CReadOnly {
public:
    explicit CReadOnly(std::string path) : m_path(std::move(path)) {
        if (::geteuid() != 0) {
            struct stat info {};
            m_bApplied = ::stat(m_path.c_str(), &info) == 0 &&
                         ::chmod(m_path.c_str(), info.st_mode & 0555) == 0;
            m_nMode = info.st_mode & 07777;
            m_bByMode = true;
            return;
        }
        m_bApplied = SetImmutable(true);
    }
    ~CReadOnly() {
        if (!m_bApplied) {
            return;
        }
        if (m_bByMode) {
            ::chmod(m_path.c_str(), m_nMode);
        } else {
            SetImmutable(false);
        }
    }
    CReadOnly(const CReadOnly&) = delete;
    CReadOnly& operator=(const CReadOnly&) = delete;
    bool Applied() const { return m_bApplied; }

private:
    bool SetImmutable(bool bOn) {
        const int hFile = ::open(m_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (hFile < 0) {
            return false;
        }
        int nFlags = 0;
        bool bOk = ::ioctl(hFile, FS_IOC_GETFLAGS, &nFlags) == 0;
        nFlags = bOn ? (nFlags | FS_IMMUTABLE_FL) : (nFlags & ~FS_IMMUTABLE_FL);
        bOk = bOk && ::ioctl(hFile, FS_IOC_SETFLAGS, &nFlags) == 0;
        ::close(hFile);
        return bOk;
    }

    std::string m_path;
    bool m_bApplied = false;
    bool m_bByMode = false;
    mode_t m_nMode = 0;
};

class SettingsSave : public ::testing::Test {
protected:
    void TearDown() override {
        AfxSetProfilePath("");
        AfxSetCommandLine("");
    }
    void Load(const std::string& commandLine) {
        AfxSetCommandLine(commandLine);
        m_pDlg = std::make_unique<CUmdDlg>();
        m_pDlg->LoadSettings();
    }
    // Saves new values; returns what went to stderr.
    std::string SaveNewValues() {
        m_pDlg->m_strIp = "127.0.0.1";
        m_pDlg->m_nPort = 9100;
        m_pDlg->m_nDst = 12;
        testing::internal::CaptureStderr();
        m_pDlg->SaveSettings();
        return testing::internal::GetCapturedStderr();
    }

    testing_support::TempDir m_dir;
    testing_support::BoxRecorder m_boxes;
    std::unique_ptr<CUmdDlg> m_pDlg;
};

ino_t InodeOf(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

mode_t ModeOf(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

} // namespace

// What ends up in the file and what the user is told, for each way a folder and its settings
// file can be writable or not. The values always apply for this run.
TEST_F(SettingsSave, FolderAndFilePermissions) {
    {
        WriteFile(m_dir.File("probe"), "x");
        CReadOnly probe(m_dir.File("probe"));
        if (!probe.Applied()) {
            GTEST_SKIP() << "no way to make a file read-only here (immutable flag refused)";
        }
    }
    enum class EFile { New, Old, None };
    struct Case {
        const char* szName;
        const char* szFolder; // below the temporary folder
        bool bFileExists;     // holds kOldSettings before the save
        bool bFolderReadOnly;
        bool bFileReadOnly;
        bool bFromOption; // named with -f; else the default file
        EFile eResult;
        bool bSameInode; // rewritten in place rather than replaced
        const char* szLog;
        bool bBox;
    };
    const Case cases[] = {
        {"writable folder", "rw", true, false, false, true, EFile::New, false, "settings saved to ",
         false},
        {"writable folder, no file yet", "rw-new", false, false, false, false, EFile::New, false,
         "settings saved to ", false},
        {"read-only folder, writable file", "ro", true, true, false, true, EFile::New, true,
         "rewritten in place", false},
        {"read-only file", "rofile", true, false, true, true, EFile::Old, true,
         "settings not saved to ", true},
        {"read-only folder, no file", "ro-new", false, true, false, false, EFile::None, false,
         "settings not saved to ", true},
        {"missing folder", "missing", false, false, false, false, EFile::None, false,
         "settings not saved to ", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        const std::string folder = m_dir.File(c.szFolder);
        const std::string file = folder + "/settings.ini";
        if (std::string(c.szFolder) != "missing") {
            std::filesystem::create_directory(folder);
        }
        if (c.bFileExists) {
            WriteFile(file, kOldSettings);
            ::chmod(file.c_str(), 0640);
        }
        AfxSetProfilePath(c.bFromOption ? m_dir.File("unused.ini") : file);
        Load(c.bFromOption ? "-f " + file : "");
        ASSERT_EQ(m_pDlg->m_bUseIniFile, c.bFromOption ? TRUE : FALSE);
        const ino_t inode = InodeOf(file);
        std::string log;
        {
            std::optional<CReadOnly> folderLock, fileLock;
            if (c.bFolderReadOnly) {
                ASSERT_TRUE(folderLock.emplace(folder).Applied());
            }
            if (c.bFileReadOnly) {
                ASSERT_TRUE(fileLock.emplace(file).Applied());
            }
            m_boxes.Clear();
            log = SaveNewValues();
        }
        switch (c.eResult) {
        case EFile::New:
            EXPECT_NE(ReadFile(file).find("; studio A"), c.bFileExists ? std::string::npos : 0u);
            EXPECT_NE(ReadFile(file).find("IP=127.0.0.1\nIPPort=9100\nDst=12\n"), std::string::npos)
                << ReadFile(file);
            break;
        case EFile::Old:
            EXPECT_EQ(ReadFile(file), kOldSettings);
            break;
        case EFile::None:
            EXPECT_FALSE(std::filesystem::exists(file));
            break;
        }
        if (c.bFileExists) {
            EXPECT_EQ(InodeOf(file) == inode, c.bSameInode);
            EXPECT_EQ(ModeOf(file), 0640u) << "the file keeps its mode";
        }
        if (std::filesystem::exists(folder)) {
            for (const auto& entry : std::filesystem::directory_iterator(folder)) {
                EXPECT_EQ(entry.path().filename(), "settings.ini") << "left behind";
            }
        }
        EXPECT_NE(log.find(c.szLog), std::string::npos) << log;
        EXPECT_NE(log.find(file), std::string::npos) << log;
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
        ASSERT_EQ(m_boxes.Boxes().size(), c.bBox ? 1u : 0u);
        if (c.bBox) {
            const testing_support::RecordedBox& box = m_boxes.Boxes()[0];
            EXPECT_EQ(box.text.rfind(MSG_SETTINGS_NOT_SAVED + file, 0), 0u) << box.text;
            EXPECT_NE(box.text.find(MSG_SETTINGS_APPLY_THIS_RUN), std::string::npos);
            EXPECT_EQ(box.type, MB_ICONEXCLAMATION);
            EXPECT_EQ(box.caption, AfxGetAppName());
            // The reason in the box is the one in the log.
            const std::size_t nReason = log.find(": ", log.find(file));
            ASSERT_NE(nReason, std::string::npos);
            EXPECT_NE(box.text.find(log.substr(nReason + 2, log.size() - nReason - 3)),
                      std::string::npos)
                << box.text << "\n"
                << log;
        }
        // The new values apply for this run whatever the file system said.
        EXPECT_EQ(m_pDlg->m_strIp, "127.0.0.1");
        EXPECT_EQ(m_pDlg->m_nPort, 9100);
    }
}

namespace {

// Releases a reader stuck in opening or reading a FIFO once the deadline passes, so that a
// fault fails the test instead of hanging it.
class CFifoRescue {
public:
    explicit CFifoRescue(std::string path) : m_path(std::move(path)) {
        m_thread = std::thread([this] {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (m_cv.wait_for(lock, std::chrono::seconds(5), [this] { return m_bDone; })) {
                return;
            }
            while (!m_bDone) {
                const int hFile = ::open(m_path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (hFile >= 0) {
                    m_bRescued = true;
                    ::close(hFile);
                }
                m_cv.wait_for(lock, std::chrono::milliseconds(50));
            }
        });
    }
    ~CFifoRescue() { Done(); }
    // The code under test has returned; true when it had to be released.
    bool Done() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_bDone = true;
        }
        m_cv.notify_all();
        if (m_thread.joinable()) {
            m_thread.join();
        }
        return m_bRescued;
    }

private:
    std::string m_path;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_bDone = false;
    std::atomic<bool> m_bRescued{false};
    std::thread m_thread;
};

bool MakeSocketFile(const std::string& path) {
    const int hSocket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (hSocket < 0 || path.size() >= sizeof address.sun_path) {
        return false;
    }
    path.copy(address.sun_path, path.size());
    const bool bOk = ::bind(hSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(hSocket);
    return bOk;
}

} // namespace

// A FIFO, a device or a socket named with -f counts as not found: the box, then the default
// file; nothing waits for a writer that never comes.
TEST_F(SettingsSave, OptionPathThatIsNotARegularFileCountsAsNotFound) {
    const std::string defaultFile = m_dir.File("VNX.INI");
    WriteFile(defaultFile, "[Setup]\nIP=127.0.0.9\n");
    AfxSetProfilePath(defaultFile);
    ASSERT_EQ(::mkfifo(m_dir.File("fifo.ini").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", m_dir.File("zero.ini"));
    std::filesystem::create_symlink("/dev/null", m_dir.File("null.ini"));
    ASSERT_TRUE(MakeSocketFile(m_dir.File("socket.ini")));
    for (const char* szName : {"fifo.ini", "zero.ini", "null.ini", "socket.ini"}) {
        SCOPED_TRACE(szName);
        m_boxes.Clear();
        CFifoRescue rescue(m_dir.File("fifo.ini"));
        Load("-f " + m_dir.File(szName));
        EXPECT_FALSE(rescue.Done()) << "start-up waited on the FIFO";
        EXPECT_EQ(m_boxes.Texts(), std::vector<std::string>{MSG_INI_NOT_FOUND});
        EXPECT_EQ(m_pDlg->m_bUseIniFile, FALSE);
        EXPECT_EQ(m_pDlg->m_strIp, "127.0.0.9");
    }
}

// The default file may be a FIFO too: it reads as empty and a save is refused with the box.
TEST_F(SettingsSave, DefaultFileThatIsAFifoNeitherBlocksNorIsWritten) {
    const std::string fifo = m_dir.File("VNX.INI");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    AfxSetProfilePath(fifo);
    CFifoRescue rescue(fifo);
    Load("");
    EXPECT_EQ(m_pDlg->m_strIp, DEFAULT_IP);
    const std::string log = SaveNewValues();
    EXPECT_FALSE(rescue.Done()) << "waited on the FIFO";
    EXPECT_NE(log.find("settings not saved to " + fifo), std::string::npos) << log;
    ASSERT_EQ(m_boxes.Boxes().size(), 1u);
    EXPECT_NE(m_boxes.Boxes()[0].text.find(fifo), std::string::npos);
    struct stat info {};
    ASSERT_EQ(::lstat(fifo.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}
