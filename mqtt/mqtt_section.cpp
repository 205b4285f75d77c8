#include "mqtt/mqtt_section.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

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

// The login and TLS keys every broker of the section shares; false for a TLS connection
// without a CA file it can read.
bool ReadLogin(const CSectionSettings& section, const char* pszCredential, MqttOptions* pOptions) {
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

// The items of a comma-separated list, blanks around each removed; empty items are kept so
// that the reader can say so.
std::vector<std::string> SplitList(const std::string& text) {
    std::vector<std::string> items;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = std::min(text.find(',', start), text.size());
        std::string item = text.substr(start, end - start);
        item.erase(0, item.find_first_not_of(" \t"));
        item.erase(item.find_last_not_of(" \t") + 1);
        items.push_back(std::move(item));
        if (end == text.size()) {
            return items;
        }
        start = end + 1;
    }
}

std::string Lower(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

// One list item of Broker=/MQTT= or Prefix= as the reader sorted it.
enum class EItem { Good, Empty, Bad, Repeat, Beyond };

// What the readers of a list share: an empty item or a repeat is left out with a warning (it
// loses nothing); an item that cannot be used, or one beyond the cap, with a problem that says
// what is used instead. nGood is how many items are used.
void ReportList(const CSectionSettings& section, const char* pszKey, const std::string& list,
                const std::vector<std::pair<EItem, std::string>>& items, std::size_t nGood,
                std::size_t nMax, const char* pszWhat, const char* pszBad,
                const std::string& strNone, const char* pszOnce) {
    bool bEmptyToldOnce = false;
    std::size_t nBeyond = 0;
    for (const auto& [eItem, text] : items) {
        switch (eItem) {
        case EItem::Good:
            break;
        case EItem::Empty:
            if (!bEmptyToldOnce) {
                bEmptyToldOnce = true;
                section.Warn(pszKey, list,
                             "an empty item (two commas together, or a comma at either end) "
                             "is left out");
            }
            break;
        case EItem::Bad:
            section.Problem(pszKey, text, pszBad,
                            nGood == 0 ? strNone : std::string("the other ") + pszWhat + " listed",
                            nGood > 0);
            break;
        case EItem::Repeat:
            section.Warn(pszKey, text,
                         std::string("listed more than once; it is ") + pszOnce + " once");
            break;
        case EItem::Beyond:
            ++nBeyond;
            break;
        }
    }
    if (nBeyond > 0) {
        section.Problem(pszKey, "(" + GroupDigits(nGood + nBeyond) + " " + pszWhat + ")",
                        "more than the " + GroupDigits(nMax) + " " + pszWhat + " a list may name",
                        "the first " + GroupDigits(nMax), true);
    }
}

// Broker=/MQTT=: every broker listed, in order, each with the section's login and TLS keys;
// false when none can be used (strNone says what happens then), or TLS has no CA file.
bool ReadBrokers(const CSectionSettings& section, const char* pszKey, const char* pszCredential,
                 const std::string& strNone, std::vector<MqttOptions>* pBrokers) {
    pBrokers->clear();
    const std::string list = section.Text(pszKey, "");
    if (list.empty()) {
        section.Problem(pszKey, "", "no broker is named (host:port)", strNone);
        return false;
    }
    std::vector<std::pair<EItem, std::string>> items;
    std::set<std::string> seen; // lower-case host and port: host names match without case
    for (std::string& text : SplitList(list)) {
        MqttOptions broker;
        EItem eItem = EItem::Good;
        if (text.empty()) {
            eItem = EItem::Empty;
        } else if (!ParseBrokerAddress(text, &broker.strHost, &broker.nPort)) {
            eItem = EItem::Bad;
        } else if (!seen.insert(Lower(broker.strHost) + "\n" + std::to_string(broker.nPort))
                        .second) {
            eItem = EItem::Repeat;
        } else if (pBrokers->size() >= MAX_BROKERS) {
            eItem = EItem::Beyond;
        } else {
            pBrokers->push_back(std::move(broker));
        }
        items.emplace_back(eItem, std::move(text));
    }
    ReportList(section, pszKey, list, items, pBrokers->size(), MAX_BROKERS, "brokers",
               "not host:port with a port from 1 to 65535", strNone, "connected");
    if (pBrokers->empty()) {
        if (std::all_of(items.begin(), items.end(),
                        [](const auto& item) { return item.first == EItem::Empty; })) {
            section.Problem(pszKey, list, "no broker is named (host:port)", strNone);
        }
        return false;
    }
    MqttOptions login;
    if (!ReadLogin(section, pszCredential, &login)) {
        pBrokers->clear();
        return false;
    }
    for (MqttOptions& broker : *pBrokers) {
        broker.strUsername = login.strUsername;
        broker.strPassword = login.strPassword;
        broker.bTls = login.bTls;
        broker.strCaFile = login.strCaFile;
    }
    return true;
}

// A prefix without its trailing '/'; false when it names no topics (empty, or a wildcard).
bool NormalPrefix(std::string* pPrefix) {
    while (!pPrefix->empty() && pPrefix->back() == '/') {
        pPrefix->pop_back();
    }
    return !pPrefix->empty() && pPrefix->front() != '/' &&
           pPrefix->find_first_of("+#") == std::string::npos;
}

// [Source] Prefix=: the hubs in priority order; one item reads as a single prefix always has.
// Quiet when section reports to nobody.
std::vector<std::string> ReadPrefixes(const CSectionSettings& section, const std::string& def) {
    const std::string list = section.Text("Prefix", def);
    if (list.find(',') == std::string::npos) {
        return {ReadPrefix(section, def)};
    }
    std::vector<std::string> prefixes;
    std::vector<std::pair<EItem, std::string>> items;
    for (std::string& text : SplitList(list)) {
        std::string prefix = text;
        EItem eItem = EItem::Good;
        if (text.empty()) {
            eItem = EItem::Empty;
        } else if (!NormalPrefix(&prefix)) {
            eItem = EItem::Bad;
        } else if (std::find(prefixes.begin(), prefixes.end(), prefix) != prefixes.end()) {
            eItem = EItem::Repeat; // topics match with case: Studio and studio are two hubs
        } else if (prefixes.size() >= MAX_HUBS) {
            eItem = EItem::Beyond;
        } else {
            prefixes.push_back(std::move(prefix));
        }
        items.emplace_back(eItem, std::move(text));
    }
    ReportList(section, "Prefix", list, items, prefixes.size(), MAX_HUBS, "hubs",
               "not a topic prefix (no wildcard, not empty)", def, "followed");
    if (prefixes.empty()) {
        if (std::all_of(items.begin(), items.end(),
                        [](const auto& item) { return item.first == EItem::Empty; })) {
            section.Problem("Prefix", list, "names no hub", def);
        }
        prefixes.push_back(def);
    }
    return prefixes;
}

// Failover= not above the gateway link's heartbeat period counts a path that is only quiet as
// silent: a gateway answers a heartbeat every 2 s, and a hub passes on how long its own gateway
// has been quiet.
void CheckFailover(const CSectionSettings& section, const char* pszKey,
                   const MqttSourceSettings& settings) {
    constexpr int GATEWAY_HEARTBEAT_MS = 2000;
    const std::string value = section.Text(pszKey, "");
    if (settings.nFailoverMs <= GATEWAY_HEARTBEAT_MS) {
        section.Warn(pszKey, value,
                     "not longer than a gateway's heartbeat period (2,000 ms): a gateway, or a "
                     "hub's gateway, that is only quiet counts as silent between its answers, "
                     "and the display leaves it");
    }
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
    if (!ReadBrokers(section, "Broker", MQTT_PASSWORD_CREDENTIAL, "nothing (switched off)",
                     &pSettings->brokers)) {
        return false;
    }
    pSettings->connection = pSettings->brokers.front();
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
    // Each broker its own session under the same id (a session belongs to one broker), and its
    // own last will.
    for (MqttOptions& broker : pSettings->brokers) {
        broker.strClientId = pSettings->connection.strClientId;
        broker.strWillTopic = pSettings->connection.strWillTopic;
        broker.strWillPayload = pSettings->connection.strWillPayload;
    }
    return true;
}

bool ReadSourceSection(const std::string& file, std::vector<std::string>* pProblems,
                       MqttSourceSettings* pSettings) {
    const CSectionSettings section(file, SOURCE_SECTION, pProblems);
    if (!section.Present()) {
        return false;
    }
    pSettings->bGateway = section.Bool("Gateway", false);
    pSettings->nFailoverMs =
        section.Int("Failover", DEFAULT_FAILOVER_MS, MIN_FAILOVER_MS, MAX_FAILOVER_MS);
    if (section.Has("Failover")) {
        CheckFailover(section, "Failover", *pSettings);
    }
    // Without a broker there is no standby: a display with Gateway=1 keeps its gateway link.
    if (!ReadBrokers(section, "MQTT", SOURCE_PASSWORD_CREDENTIAL,
                     pSettings->bGateway ? "the gateway link alone" : "nothing (switched off)",
                     &pSettings->brokers)) {
        return false;
    }
    pSettings->prefixes = ReadPrefixes(section, DefaultPrefix());
    pSettings->strPrefix = pSettings->prefixes.front();
    // One id per hub followed: the id of the first hub's connection to each broker.
    for (MqttOptions& broker : pSettings->brokers) {
        broker.strClientId = DefaultSourceClientId(pSettings->strPrefix, file);
    }
    pSettings->connection = pSettings->brokers.front();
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
        const std::vector<std::string> followed = ReadPrefixes(source, DefaultPrefix());
        if (std::find(followed.begin(), followed.end(), prefix) != followed.end()) {
            faults.push_back("[MQTT] Prefix=" + prefix +
                             (followed.size() == 1 ? " is the prefix [Source] follows"
                                                   : " is one of the prefixes [Source] follows"));
        }
    }
    return faults;
}

std::vector<std::string> ReadSourcePrefixes(const std::string& file) {
    return ReadPrefixes(CSectionSettings(file, SOURCE_SECTION, nullptr), DefaultPrefix());
}

std::string BrokerName(const MqttOptions& options) {
    const bool bV6 = options.strHost.find(':') != std::string::npos;
    return (bV6 ? "[" + options.strHost + "]" : options.strHost) + ":" +
           std::to_string(options.nPort);
}
