#include "mqtt/mqtt_section.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/event_log.h"
#include "platform/profile.h"
#include "platform/section_settings.h"

namespace {

// Longest password file read: a password, not a document.
constexpr std::size_t MAX_PASSWORD_FILE = 4096;
// The longest client id MQTT can carry (a string with a 16-bit length).
constexpr std::size_t MAX_CLIENT_ID = 65535;

// Opens path for reading without waiting (a FIFO named as a secret must not hang the start)
// and only when it is a regular file; -1 and *pWhy otherwise.
int OpenRegularFile(const std::string& path, std::string* pWhy, struct stat* pInfo) {
    const int hFile = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (hFile < 0) {
        *pWhy = std::strerror(errno);
        return -1;
    }
    if (::fstat(hFile, pInfo) != 0 || !S_ISREG(pInfo->st_mode)) {
        ::close(hFile);
        *pWhy = "not a regular file";
        return -1;
    }
    return hFile;
}

// The first line of a password file, without its line end; false and *pWhy when it cannot
// be read. *pMode is the file's permission bits.
bool ReadSecret(const std::string& path, std::string* pSecret, std::string* pWhy, mode_t* pMode) {
    struct stat info {};
    const int hFile = OpenRegularFile(path, pWhy, &info);
    if (hFile < 0) {
        return false;
    }
    *pMode = info.st_mode & 07777;
    std::string text(MAX_PASSWORD_FILE, '\0');
    std::size_t nHave = 0;
    while (nHave < text.size()) {
        const ssize_t nRead = ::read(hFile, text.data() + nHave, text.size() - nHave);
        if (nRead < 0 && errno == EINTR) {
            continue;
        }
        if (nRead < 0) {
            *pWhy = std::strerror(errno);
            ::close(hFile);
            return false;
        }
        if (nRead == 0) {
            break;
        }
        nHave += static_cast<std::size_t>(nRead);
    }
    ::close(hFile);
    text.resize(nHave);
    *pSecret = text.substr(0, text.find_first_of("\r\n"));
    return true;
}

std::string ModeText(mode_t mode) {
    char text[16];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// The password: the service manager's credential when it hands one over, else PasswordFile.
void ReadPassword(const CSectionSettings& section, const char* pszCredential,
                  MqttOptions* pOptions) {
    const std::string passwordFile = section.Text("PasswordFile", "");
    const char* pszDir = std::getenv("CREDENTIALS_DIRECTORY");
    if (pszDir != nullptr && *pszDir != '\0') {
        const std::string path = std::string(pszDir) + "/" + pszCredential;
        struct stat info {};
        if (::stat(path.c_str(), &info) == 0) {
            std::string why;
            mode_t mode = 0;
            if (ReadSecret(path, &pOptions->strPassword, &why, &mode)) {
                LogEvent("[%s] password: from the credential %s%s", section.Section().c_str(),
                         pszCredential, passwordFile.empty() ? "" : " (PasswordFile is not read)");
                return;
            }
            section.Problem(std::string("credential ") + pszCredential, path,
                            "cannot be read (" + why + ")",
                            passwordFile.empty() ? "no password" : "PasswordFile");
        }
    }
    if (passwordFile.empty()) {
        return;
    }
    std::string why;
    mode_t mode = 0;
    if (!ReadSecret(passwordFile, &pOptions->strPassword, &why, &mode)) {
        section.Problem("PasswordFile", passwordFile, "cannot be read (" + why + ")",
                        "no password");
        return;
    }
    if ((mode & (S_IRGRP | S_IROTH)) != 0) {
        section.Warn("PasswordFile", passwordFile,
                     std::string("can be read by ") +
                         ((mode & S_IROTH) != 0 ? "every user" : "its group") + " (mode " +
                         ModeText(mode) +
                         "); the password is used, but the file should be "
                         "mode 0600, or the password a credential (" +
                         pszCredential + ")");
    }
}

// A prefix names topics: no wildcard, no empty level at either end.
std::string ReadPrefix(const CSectionSettings& section, const std::string& def) {
    std::string prefix = section.Text("Prefix", def);
    while (!prefix.empty() && prefix.back() == '/') {
        prefix.pop_back();
    }
    if (prefix.empty() || prefix.front() == '/' ||
        prefix.find_first_of("+#") != std::string::npos) {
        section.Problem("Prefix", section.Text("Prefix", ""),
                        "not a topic prefix (no wildcard, not empty)", def);
        return def;
    }
    return prefix;
}

// The CA file TLS=1 uses, and whether it can be read (else *pWhy says why).
std::string CaFile(const CSectionSettings& section, std::string* pWhy) {
    std::string path = section.Text("CAFile", "");
    if (path.empty()) {
        path = DEFAULT_CA_FILE;
    }
    struct stat info {};
    const int hFile = OpenRegularFile(path, pWhy, &info);
    if (hFile >= 0) {
        ::close(hFile);
        pWhy->clear();
    }
    return path;
}

// Broker=/MQTT=, the login and TLS keys; false when there is no usable broker address, or a
// TLS connection without a CA file it can read.
bool ReadConnection(const CSectionSettings& section, const char* pszKey, const char* pszCredential,
                    MqttOptions* pOptions) {
    const std::string address = section.Text(pszKey, "");
    if (address.empty()) {
        section.Problem(pszKey, "", "no broker is named (host:port)", "nothing (switched off)");
        return false;
    }
    if (!ParseBrokerAddress(address, &pOptions->strHost, &pOptions->nPort)) {
        section.Problem(pszKey, address, "not host:port with a port from 1 to 65535",
                        "nothing (switched off)");
        return false;
    }
    pOptions->strUsername = section.Text("Username", "");
    ReadPassword(section, pszCredential, pOptions);
    pOptions->bTls = section.Bool("TLS", false);
    pOptions->strCaFile = section.Text("CAFile", "");
    if (!pOptions->bTls) {
        if (section.Has("CAFile")) {
            section.Problem("CAFile", pOptions->strCaFile, "only used with TLS=1", "no TLS");
        }
        return true;
    }
    std::string why;
    pOptions->strCaFile = CaFile(section, &why);
    if (!why.empty()) {
        // Without it no broker can be trusted: retrying would only fail the same way.
        section.Problem("CAFile", pOptions->strCaFile, "cannot be read (" + why + ")",
                        "nothing (switched off)");
        return false;
    }
    return true;
}

// FNV-1a, 64 bits: the same text gives the same id on every start and every machine.
std::uint64_t Fnv1a(const std::string& text) {
    std::uint64_t hash = 0xcbf29ce484222325U;
    for (const char c : text) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
    }
    return hash;
}

std::string HostName() {
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) != 0) {
        return std::string();
    }
    return host;
}

} // namespace

std::string DefaultPrefix() {
    const std::string host = HostName();
    return host.empty() ? "tavrin/display" : "tavrin/" + host;
}

std::string DefaultClientId(const std::string& prefix, const std::string& file) {
    char hash[24];
    std::snprintf(hash, sizeof hash, "%012" PRIx64,
                  static_cast<std::uint64_t>(Fnv1a(prefix + "\n" + HostName() + "\n" + file) &
                                             0xFFFFFFFFFFFFULL));
    return std::string("tavrin-") + hash;
}

std::string DefaultSourceClientId(const std::string& prefix, const std::string& file) {
    // Never a publisher's id (those are "tavrin-" and hexadecimal digits only), and one per
    // process: two displays started from one file must not take each other's session.
    return "tavrin-source-" + DefaultClientId(prefix, file).substr(7) + "-" +
           std::to_string(::getpid());
}

bool ReadMqttSection(const std::string& file, std::vector<std::string>* pProblems,
                     MqttPublishSettings* pSettings) {
    const CSectionSettings section(file, MQTT_SECTION, pProblems);
    if (!section.Present()) {
        return false;
    }
    if (!ReadConnection(section, "Broker", MQTT_PASSWORD_CREDENTIAL, &pSettings->connection)) {
        return false;
    }
    pSettings->strPrefix = ReadPrefix(section, DefaultPrefix());
    const std::string id = DefaultClientId(pSettings->strPrefix, file);
    pSettings->connection.strClientId = section.Text("ClientId", id);
    if (pSettings->connection.strClientId.size() > MAX_CLIENT_ID) {
        section.Problem(
            "ClientId", "(" + GroupDigits(pSettings->connection.strClientId.size()) + " bytes)",
            "longer than the " + GroupDigits(MAX_CLIENT_ID) + " bytes a client id may have", id);
        pSettings->connection.strClientId = id;
    }
    pSettings->bRouter = section.Bool("Router", true);
    pSettings->bHomeAssistant = section.Bool("HomeAssistant", false);
    if (section.Has("StaleTally")) {
        section.Problem("StaleTally", section.Text("StaleTally", ""),
                        "ignored: the display's [Display] StaleTally decides for every output",
                        "[Display] StaleTally");
    }
    pSettings->connection.strWillTopic = pSettings->strPrefix + "/status";
    pSettings->connection.strWillPayload = "offline";
    return true;
}

bool ReadSourceSection(const std::string& file, std::vector<std::string>* pProblems,
                       MqttSourceSettings* pSettings) {
    const CSectionSettings section(file, SOURCE_SECTION, pProblems);
    if (!section.Present()) {
        return false;
    }
    if (!ReadConnection(section, "MQTT", SOURCE_PASSWORD_CREDENTIAL, &pSettings->connection)) {
        return false;
    }
    pSettings->strPrefix = ReadPrefix(section, DefaultPrefix());
    pSettings->connection.strClientId = DefaultSourceClientId(pSettings->strPrefix, file);
    return true;
}

std::vector<std::string> BrokerSettingsFaults(const std::string& file) {
    std::vector<std::string> faults;
    const CSectionSettings mqtt(file, MQTT_SECTION, nullptr);
    const CSectionSettings source(file, SOURCE_SECTION, nullptr);
    for (const CSectionSettings* pSection : {&mqtt, &source}) {
        if (!pSection->Present() || !pSection->Bool("TLS", false)) {
            continue;
        }
        std::string why;
        const std::string path = CaFile(*pSection, &why);
        if (!why.empty()) {
            faults.push_back("[" + pSection->Section() + "] CAFile=" + path + " cannot be read (" +
                             why + ")");
        }
    }
    if (mqtt.Present() && source.Present()) {
        const std::string prefix = ReadPrefix(mqtt, DefaultPrefix());
        if (prefix == ReadPrefix(source, DefaultPrefix())) {
            faults.push_back("[MQTT] Prefix=" + prefix + " is the prefix [Source] follows");
        }
    }
    return faults;
}

std::string ReadSourcePrefix(const std::string& file) {
    return ReadPrefix(CSectionSettings(file, SOURCE_SECTION, nullptr), DefaultPrefix());
}
