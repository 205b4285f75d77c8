// A connection to an MQTT broker over libmosquitto, run on a thread of its own so that neither
// a host-name lookup, a TLS handshake nor a slow broker ever holds up the window's thread. The
// thread connects, reads and writes, and reconnects after a loss with a growing pause (first
// retry within a second, then up to MQTT_RETRY_MAX_MS); every event is handed to the window's
// thread, where the listener hears of it. Publishing and subscribing may be called at any
// time from the window's thread; libmosquitto wakes its own loop to send.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct mosquitto;

inline constexpr int MQTT_RETRY_MIN_MS = 500;
inline constexpr int MQTT_RETRY_MAX_MS = 4000;
inline constexpr int MQTT_KEEPALIVE_S = 10;
inline constexpr int MQTT_QOS = 1;
// How long a clean stop waits for the broker to take its last message.
inline constexpr int MQTT_FLUSH_MS = 400;

struct MqttOptions {
    std::string strHost;
    int nPort = 1883;
    std::string strClientId;
    std::string strUsername;
    std::string strPassword; // never logged
    bool bTls = false;
    std::string strCaFile;
    int nKeepaliveS = MQTT_KEEPALIVE_S;
    // Messages sent and not yet acknowledged, at most.
    int nMaxInflight = 20;
    // The broker's last will: published for us when the connection ends without a goodbye.
    std::string strWillTopic;
    std::string strWillPayload;
};

class IMqttListener {
public:
    virtual ~IMqttListener() = default;
    virtual void OnMqttConnected() = 0;
    // The connection ended or could not be made; why, in words (no secret in it).
    virtual void OnMqttDown(const std::string& strWhy) = 0;
    virtual void OnMqttMessage(const std::string& /*topic*/, const std::string& /*payload*/) {}
    // The broker took the message with this id.
    // The broker took these messages (their ids), gathered since the last call.
    virtual void OnMqttPublished(const std::vector<int>& /*mids*/) {}
};

class CMqttClient {
public:
    CMqttClient();
    ~CMqttClient();
    CMqttClient(const CMqttClient&) = delete;
    CMqttClient& operator=(const CMqttClient&) = delete;

    // Starts connecting; false (with why) when the options cannot be used at all.
    bool Start(const MqttOptions& options, IMqttListener* pListener, std::string* pError);
    // Publishes the message (retained, QoS 1) and waits up to flushMs for the broker to take
    // it, then says goodbye and ends the thread. Without a message, only the goodbye.
    void Stop(const std::string& topic = std::string(), const std::string& payload = std::string(),
              int flushMs = MQTT_FLUSH_MS);

    // The message id, or -1 when it could not be queued (not connected).
    int Publish(const std::string& topic, const std::string& payload);
    bool Subscribe(const std::vector<std::string>& topics);
    bool Unsubscribe(const std::vector<std::string>& topics);
    // As the window's thread last heard.
    bool Connected() const { return m_bConnected; }

private:
    struct Shared;
    void Run();
    static void OnConnect(mosquitto*, void* pData, int rc);
    static void OnDisconnect(mosquitto*, void* pData, int rc);
    static void OnPublish(mosquitto*, void* pData, int mid);
    static void OnMessage(mosquitto*, void* pData, const struct mosquitto_message* pMessage);

    MqttOptions m_options;
    mosquitto* m_pMosq = nullptr;
    std::shared_ptr<Shared> m_pShared; // what the posted events reach, while we live
    std::thread m_thread;
    std::atomic<bool> m_bStop{false};
    std::mutex m_csWait;
    std::condition_variable m_cvWait;
    int m_nFlushMid = -2;
    bool m_bFlushed = false;
    bool m_bConnected = false;
};

// "host:port" (an IPv6 address in brackets) with a port from 1 to 65535.
bool ParseBrokerAddress(const std::string& text, std::string* pHost, int* pPort);
