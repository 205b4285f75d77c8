#include "mqtt/mqtt_section.h"

#include <unistd.h>

#include <fstream>

#include "platform/section_settings.h"

namespace {

// Longest password file read: a password, not a document.
constexpr std::streamsize MAX_PASSWORD_FILE = 4096;

bool ReadPassword(const std::string& path, std::string* pPassword) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    std::string text(MAX_PASSWORD_FILE, '\0');
    in.read(text.data(), MAX_PASSWORD_FILE);
    text.resize(static_cast<std::size_t>(in.gcount()));
    // The first line, without its line end.
    text = text.substr(0, text.find_first_of("\r\n"));
    *pPassword = std::move(text);
    return true;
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

// Broker=/MQTT=, the login and TLS keys; false when there is no usable broker address.
bool ReadConnection(const CSectionSettings& section, const char* pszKey, MqttOptions* pOptions) {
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
    const std::string passwordFile = section.Text("PasswordFile", "");
    if (!passwordFile.empty() && !ReadPassword(passwordFile, &pOptions->strPassword)) {
        section.Problem("PasswordFile", passwordFile, "cannot be read", "no password");
    }
    pOptions->bTls = section.Bool("TLS", false);
    pOptions->strCaFile = section.Text("CAFile", "");
    if (pOptions->bTls && pOptions->strCaFile.empty()) {
        pOptions->strCaFile = "/etc/ssl/certs/ca-certificates.crt";
    }
    if (!pOptions->bTls && section.Has("CAFile")) {
        section.Problem("CAFile", pOptions->strCaFile, "only used with TLS=1", "no TLS");
    }
    return true;
}

} // namespace

std::string DefaultPrefix() {
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) != 0 || host[0] == '\0') {
        return "tavrin/display";
    }
    return std::string("tavrin/") + host;
}

bool ReadMqttSection(const std::string& file, std::vector<std::string>* pProblems,
                     MqttPublishSettings* pSettings) {
    const CSectionSettings section(file, MQTT_SECTION, pProblems);
    if (!section.Present()) {
        return false;
    }
    section.CheckKeys({"Broker", "Prefix", "ClientId", "Username", "PasswordFile", "TLS", "CAFile",
                       "Router", "HomeAssistant", "StaleTally"});
    if (!ReadConnection(section, "Broker", &pSettings->connection)) {
        return false;
    }
    pSettings->strPrefix = ReadPrefix(section, DefaultPrefix());
    std::string id = pSettings->strPrefix;
    for (char& c : id) {
        c = c == '/' ? '-' : c;
    }
    pSettings->connection.strClientId = section.Text("ClientId", id);
    pSettings->bRouter = section.Bool("Router", true);
    pSettings->bHomeAssistant = section.Bool("HomeAssistant", false);
    pSettings->eStale = static_cast<EStaleTally>(
        section.Choice("StaleTally", {"keep", "dim", "off"}, static_cast<int>(EStaleTally::DIM)));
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
    section.CheckKeys({"MQTT", "Prefix", "Username", "PasswordFile", "TLS", "CAFile"});
    if (!ReadConnection(section, "MQTT", &pSettings->connection)) {
        return false;
    }
    pSettings->strPrefix = ReadPrefix(section, DefaultPrefix());
    return true;
}
