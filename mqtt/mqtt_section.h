// The [MQTT] section (publishing to a broker) and the [Source] section (taking the router's
// state from a broker instead of the gateway). Both name the broker the same way and share the
// login keys: Username, PasswordFile (the password is read from that file, never from the
// settings file, and is never logged), TLS and CAFile.
#pragma once

#include <string>
#include <vector>

#include "image/stale_tally.h"
#include "mqtt/mqtt_client.h"

inline constexpr const char* MQTT_SECTION = "MQTT";
inline constexpr const char* SOURCE_SECTION = "Source";

struct MqttPublishSettings {
    MqttOptions connection;
    std::string strPrefix; // without a trailing '/'
    bool bRouter = true;
    bool bHomeAssistant = false;
    EStaleTally eStale = EStaleTally::DIM;
};

struct MqttSourceSettings {
    MqttOptions connection;
    std::string strPrefix;
};

// False when the section is absent, or names no usable broker (a problem).
bool ReadMqttSection(const std::string& file, std::vector<std::string>* pProblems,
                     MqttPublishSettings* pSettings);
bool ReadSourceSection(const std::string& file, std::vector<std::string>* pProblems,
                       MqttSourceSettings* pSettings);

// "tavrin/<host name>".
std::string DefaultPrefix();
