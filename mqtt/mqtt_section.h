// The [MQTT] section (publishing to a broker) and the [Source] section (taking the router's
// state from a broker instead of the gateway). Both name the broker the same way and share the
// login keys: Username, PasswordFile (the password is read from that file, never from the
// settings file, and is never logged), TLS and CAFile. Under a service manager the password
// may come from a credential instead (LoadCredential=mqtt-password:/etc/tavrin/mqtt-password):
// when $CREDENTIALS_DIRECTORY holds one, it wins over PasswordFile. Secret and CA files are
// opened without waiting and only when they are regular files.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "image/stale_tally.h"
#include "mqtt/mqtt_client.h"

inline constexpr const char* MQTT_SECTION = "MQTT";
inline constexpr const char* SOURCE_SECTION = "Source";
// The credentials read from $CREDENTIALS_DIRECTORY: the password for [MQTT], and for [Source].
inline constexpr const char* MQTT_PASSWORD_CREDENTIAL = "mqtt-password";
inline constexpr const char* SOURCE_PASSWORD_CREDENTIAL = "source-password";
// The CA file of TLS=1 without CAFile.
inline constexpr const char* DEFAULT_CA_FILE = "/etc/ssl/certs/ca-certificates.crt";
// The most brokers [MQTT] Broker= or [Source] MQTT= may list, and hubs [Source] Prefix= may:
// each broker is a session (a broker-fed display has one per hub on it) with its own buffers,
// so the settings file bounds what they cost.
inline constexpr std::size_t MAX_BROKERS = 8;
inline constexpr std::size_t MAX_HUBS = 8;
// [Source] Failover= in milliseconds: the default and the range taken.
inline constexpr int DEFAULT_FAILOVER_MS = 2500;
// A hub publishes one topic at most once in this time (less than a video frame), with its
// latest payload: a flood of router messages costs the broker a bounded rate per topic.
inline constexpr int MQTT_PACE_MS = 16;
inline constexpr int MIN_FAILOVER_MS = 500;
inline constexpr int MAX_FAILOVER_MS = 60000;

struct MqttPublishSettings {
    MqttOptions connection; // the first broker listed
    // Every broker Broker= lists, in order (brokers[0] is connection): each gets its own
    // session and last will. Empty: connection alone.
    std::vector<MqttOptions> brokers;
    std::string strPrefix; // without a trailing '/'
    bool bRouter = true;
    bool bHomeAssistant = false;
    // Not read from [MQTT] (reported if given): the board's policy, set by whoever starts it.
    EStaleTally eStale = EStaleTally::DIM;
    // Not read from [MQTT]: the least time between two publications of one topic (see
    // CTopicStore); zero publishes every change.
    int nPaceMs = MQTT_PACE_MS;
};

struct MqttSourceSettings {
    MqttOptions connection; // the first broker listed
    std::string strPrefix;  // the first hub listed
    // Every broker MQTT= lists, in order (brokers[0] is connection), each with the section's
    // login keys; every broker is connected at once. Empty: connection alone.
    std::vector<MqttOptions> brokers;
    // The hubs Prefix= lists, in priority order (prefixes[0] is strPrefix), each followed on
    // every broker. Empty: strPrefix alone.
    std::vector<std::string> prefixes;
    // Gateway=1: the display's own gateway link comes first, the hubs are its standby.
    bool bGateway = false;
    // Failover= milliseconds: a source silent this long is given up while another is live,
    // and a better source takes over again once live this long.
    int nFailoverMs = DEFAULT_FAILOVER_MS;
};

// False when the section is absent, or names no usable broker (a problem).
bool ReadMqttSection(const std::string& file, std::vector<std::string>* pProblems,
                     MqttPublishSettings* pSettings);
bool ReadSourceSection(const std::string& file, std::vector<std::string>* pProblems,
                       MqttSourceSettings* pSettings);

// "tavrin/<host name>".
std::string DefaultPrefix();
// A publisher's client id when [MQTT] names none: "tavrin-" and 12 hexadecimal digits from the
// prefix, the host name and the settings file, so that two hubs never share one.
std::string DefaultClientId(const std::string& prefix, const std::string& file);
// A broker-fed display's client id: "tavrin-source-<digits>-<process id>", never a publisher's.
std::string DefaultSourceClientId(const std::string& prefix, const std::string& file);
// What a hub cannot run with in [MQTT] and [Source], found without starting anything: TLS
// with a CA file that cannot be read, and publishing under a prefix [Source] follows.
std::vector<std::string> BrokerSettingsFaults(const std::string& file);
// The prefixes [Source] follows, in order, as ReadSourceSection takes them (nothing reported).
std::vector<std::string> ReadSourcePrefixes(const std::string& file);
// "host:port" as Broker= and MQTT= name a broker (an IPv6 address in brackets).
std::string BrokerName(const MqttOptions& options);
