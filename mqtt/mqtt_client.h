// A connection to an MQTT broker over libmosquitto, run on a thread of its own so that neither
// a host-name lookup, a TLS handshake nor a slow broker ever holds up the window's thread. The
// thread connects, reads and writes, and reconnects after a loss with a growing pause (first
// retry within a second, then up to MQTT_RETRY_MAX_MS); connections, losses and messages are
// handed to the window's thread, where the listener hears of them.
//
// A publishing client takes what it sends from an outbox on its own thread: the window's thread
// only stores the latest payloads and wakes the client, so publishing costs the router link
// neither a system call per message nor the broker's acknowledgements. The thread runs at a
// lower priority when asked (a hub's link comes first).
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "mqtt/mqtt_inbox.h"

struct mosquitto;

inline constexpr int MQTT_RETRY_MIN_MS = 500;
inline constexpr int MQTT_RETRY_MAX_MS = 4000;
inline constexpr int MQTT_KEEPALIVE_S = 10;
inline constexpr int MQTT_QOS = 1;
// How long a clean stop waits for the broker to take its last message.
inline constexpr int MQTT_FLUSH_MS = 400;
// The client's thread looks at its keepalive and its stop at least this often.
inline constexpr int MQTT_POLL_MS = 100;
// Messages taken from the outbox at once (one lock of what it shares).
inline constexpr int MQTT_TAKE_BATCH = 64;
// How much a background client's thread yields (a nice value, 0 to 19).
inline constexpr int MQTT_BACKGROUND_NICE = 10;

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
    // Published on the will's topic as each connection begins, ahead of everything else.
    std::string strBirthPayload;
    // The client's thread yields to the process's other threads.
    bool bBackground = false;
};

// What a publishing client sends. Asked on the client's thread: it guards what it shares.
class IMqttOutbox {
public:
    struct Message {
        int nKey = 0;
        std::string strTopic;
        std::string strPayload;
    };
    virtual ~IMqttOutbox() = default;
    // Up to nMax waiting messages, each topic once with its latest payload; false when none.
    virtual bool Take(std::vector<Message>* pMessages, int nMax) = 0;
    // The message with this key did not reach the library: it goes out again.
    virtual void Failed(int nKey) = 0;
    // A new connection: the broker may have lost all it held, so everything goes out again.
    virtual void Reconnected() = 0;
};

class IMqttListener {
public:
    virtual ~IMqttListener() = default;
    virtual void OnMqttConnected() = 0;
    // The connection ended or could not be made; why, in words (no secret in it).
    virtual void OnMqttDown(const std::string& strWhy) = 0;
    virtual void OnMqttMessage(const std::string& /*topic*/, const std::string& /*payload*/) {}
    // The same with the message's retained flag: set for a message the broker delivered from
    // its store at subscription, clear for one published while we listened.
    virtual void OnMqttMessage(const std::string& topic, const std::string& payload,
                               bool /*bRetained*/) {
        OnMqttMessage(topic, payload);
    }
    // The messages that had arrived have all been handed over.
    virtual void OnMqttMessagesTaken() {}
};

class CMqttClient {
public:
    CMqttClient();
    ~CMqttClient();
    CMqttClient(const CMqttClient&) = delete;
    CMqttClient& operator=(const CMqttClient&) = delete;

    // Starts connecting; false (with why) when the options cannot be used at all. With an
    // outbox, the client publishes what it holds (retained, QoS 1), at most nMaxInflight
    // messages unacknowledged at once.
    bool Start(const MqttOptions& options, IMqttListener* pListener, std::string* pError,
               IMqttOutbox* pOutbox = nullptr);
    // Publishes the message (retained, QoS 1) and waits up to flushMs for the broker to take
    // it, then says goodbye and ends the thread. Without a message, only the goodbye.
    void Stop(const std::string& topic = std::string(), const std::string& payload = std::string(),
              int flushMs = MQTT_FLUSH_MS);

    // Something waits in the outbox (any thread).
    void Wake();
    bool Subscribe(const std::vector<std::string>& topics);
    bool Unsubscribe(const std::vector<std::string>& topics);
    // As the window's thread last heard.
    bool Connected() const { return m_bConnected; }

private:
    struct Shared;
    void Run();
    int Serve();
    void PumpOutbox();
    void ReportDown(const std::string& strWhy);
    static void OnConnect(mosquitto*, void* pData, int rc);
    static void OnDisconnect(mosquitto*, void* pData, int rc);
    static void OnPublish(mosquitto*, void* pData, int mid);
    static void OnMessage(mosquitto*, void* pData, const struct mosquitto_message* pMessage);

    MqttOptions m_options;
    mosquitto* m_pMosq = nullptr;
    std::shared_ptr<Shared> m_pShared; // what the posted events reach, while we live
    std::thread m_thread;
    IMqttOutbox* m_pOutbox = nullptr;
    int m_nWake = -1;                       // an eventfd: wakes the client's poll
    std::atomic<bool> m_bWakePosted{false}; // a wake is on its way
    std::atomic<bool> m_bStop{false};
    // The client's thread only.
    bool m_bUp = false;           // the broker accepted this connection
    bool m_bDownReported = false; // the loss of this connection was handed over
    std::unordered_map<int, int> m_pending; // message id -> outbox key
    std::vector<IMqttOutbox::Message> m_batch;
    std::mutex m_csWait;
    std::condition_variable m_cvWait;
    int m_nFlushMid = -2;
    bool m_bFlushed = false;
    bool m_bConnected = false;
};

// "host:port" (an IPv6 address in brackets) with a port from 1 to 65535.
bool ParseBrokerAddress(const std::string& text, std::string* pHost, int* pPort);
