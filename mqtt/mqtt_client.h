// A connection to an MQTT broker over libmosquitto, run on a thread of its own so that neither
// a host-name lookup, a TLS handshake nor a slow broker ever holds up the window's thread. The
// thread connects, reads and writes, and reconnects after a loss with a growing pause (first
// retry within a second, then up to MQTT_RETRY_MAX_MS; a session taken over by another client
// with the same client id waits longer each time, up to MQTT_TAKEOVER_MAX_MS); connections,
// losses and messages are handed to the window's thread, where the listener hears of them.
//
// A publishing client takes what it sends from an outbox on its own thread: the window's thread
// only stores the latest payloads and wakes the client, so publishing costs the router link
// neither a system call per message nor the broker's acknowledgements. The thread runs at a
// lower priority when asked (a hub's link comes first).
//
// The session speaks MQTT 5: the connection tells the broker the largest packet this client
// takes (MQTT_MAX_PACKET_BYTES), so a larger message is dropped by the broker and never reaches
// this process whole; one that arrives anyway (a broker that ignores the limit) is dropped and
// logged here. A stop never waits on the network for long: the thread's state lives apart from
// the client, so a thread stuck in the library's connect (a broker whose accept queue is full, a
// slow name lookup) is left to end by itself while the stop returns.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "mqtt/mqtt_inbox.h"
#include "web/metrics_text.h"

struct mosquitto;

inline constexpr int MQTT_RETRY_MIN_MS = 500;
inline constexpr int MQTT_RETRY_MAX_MS = 4000;
// After a session taken over by another client with the same client id the pause doubles up
// to this: two clients set up alike knock each other off rarely, not every second.
inline constexpr int MQTT_TAKEOVER_MAX_MS = 60000;
inline constexpr int MQTT_KEEPALIVE_S = 10;
inline constexpr int MQTT_QOS = 1;
// How long a clean stop waits for the broker to take its last messages.
inline constexpr int MQTT_FLUSH_MS = 400;
// How long a stop waits for the client's thread before leaving it to end by itself.
inline constexpr int MQTT_JOIN_MS = 300;
// The client's thread looks at its keepalive and its stop at least this often.
inline constexpr int MQTT_POLL_MS = 100;
// Messages taken from the outbox at once (one lock of what it shares).
inline constexpr int MQTT_TAKE_BATCH = 64;
// How much a background client's thread yields (a nice value, 0 to 19).
inline constexpr int MQTT_BACKGROUND_NICE = 10;
// The largest message payload taken from the broker; larger ones are dropped.
inline constexpr int MQTT_MAX_MESSAGE_BYTES = 64 * 1024;
// The largest packet the broker may send this client (MQTT 5's Maximum Packet Size): the
// payload limit and room for a topic and the packet's header.
inline constexpr int MQTT_MAX_PACKET_BYTES = MQTT_MAX_MESSAGE_BYTES + 1024;
// How long the broker keeps a resumable session after the connection ends.
inline constexpr int MQTT_SESSION_EXPIRY_S = 600;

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
    // Ask the broker to keep the session across connections (needs a client id): a connection
    // that finds it kept knows the broker kept its retained messages too. A client that must
    // not take messages queued while it was away as fresh leaves this off.
    bool bResumeSession = false;
    // The session's counts, for /metrics (optional).
    std::shared_ptr<web::CMqttSessionCounts> pCounts;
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
    // The message with this key did not reach the library (or its acknowledgement never came
    // back): it goes out again.
    virtual void Failed(int nKey) = 0;
    // A new connection. bBrokerKept: the broker kept this client's session (or the last one
    // was only taken over by another client), so it holds what was sent before; otherwise it
    // may have lost all it held and everything goes out again.
    virtual void Reconnected(bool bBrokerKept) = 0;
    // How long until a message that waits for its pace may be taken (0: now); -1 when none
    // waits so. The client's thread asks after each take, holding off no longer than that.
    virtual std::chrono::milliseconds UntilNext() { return std::chrono::milliseconds(-1); }
};

class IMqttListener {
public:
    virtual ~IMqttListener() = default;
    virtual void OnMqttConnected() = 0;
    // The connection ended or could not be made; why, in words (no secret in it).
    virtual void OnMqttDown(const std::string& strWhy) = 0;
    virtual void OnMqttMessage(const std::string& /*topic*/, const std::string& /*payload*/) {}
    // bRetained: the broker delivered a retained message as the subscription began (the MQTT
    // retain flag), not one published while subscribed.
    virtual void OnMqttMessage(const std::string& topic, const std::string& payload,
                               bool /*bRetained*/) {
        OnMqttMessage(topic, payload);
    }
    // The messages that had arrived have all been handed over.
    virtual void OnMqttMessagesTaken() {}
    // The broker answered a subscription: the filters it granted (a refused one is logged by
    // the client).
    virtual void OnMqttSubscribed(const std::vector<std::string>& /*granted*/) {}
};

class CMqttClient {
public:
    CMqttClient();
    ~CMqttClient();
    CMqttClient(const CMqttClient&) = delete;
    CMqttClient& operator=(const CMqttClient&) = delete;

    struct Message {
        std::string strTopic;
        std::string strPayload;
    };

    // Starts connecting; false (with why) when the options cannot be used at all. With an
    // outbox, the client publishes what it holds (retained, QoS 1), at most nMaxInflight
    // messages unacknowledged at once.
    bool Start(const MqttOptions& options, IMqttListener* pListener, std::string* pError,
               IMqttOutbox* pOutbox = nullptr);
    // Publishes the messages in order (retained, QoS 1) when connected and waits up to
    // flushMs for the broker to take the last, then says goodbye and ends the thread (waiting
    // for it at most MQTT_JOIN_MS). Without messages, only the goodbye.
    void Stop(const std::vector<Message>& last = {}, int flushMs = MQTT_FLUSH_MS);

    // Something waits in the outbox (any thread).
    void Wake();
    // Publishes one message now, retained, QoS 1, ahead of what waits in the outbox.
    bool Publish(const std::string& topic, const std::string& payload);
    // Subscriptions ask the broker not to send back what this client publishes itself.
    bool Subscribe(const std::vector<std::string>& topics, bool bNoLocal = false);
    bool Unsubscribe(const std::vector<std::string>& topics);
    // As the window's thread last heard.
    bool Connected() const { return m_bConnected; }

    struct Core; // what the client's thread uses: it outlives a client that left it behind

private:
    std::shared_ptr<Core> m_pCore;
    std::thread m_thread;
    bool m_bConnected = false;
};

// "host:port" (an IPv6 address in brackets) with a port from 1 to 65535.
bool ParseBrokerAddress(const std::string& text, std::string* pHost, int* pPort);

// A TLS handshake that failed, as the client's thread saw it: the certificate check's result
// (OpenSSL's X509_V_* code, 0 when it passed or never ran) and the TLS library's error text.
struct MqttTlsFailure {
    long nVerifyResult = 0;
    std::string strSslError;
};
// Why, in words the user can act on: an untrusted or expired certificate, one that names
// another host, a port that does not speak TLS.
std::string TlsFailureText(const MqttTlsFailure& failure, const std::string& strHost);
// A broker host name that cannot be looked up (getaddrinfo's code, 0 when not known), in words
// that name the host.
std::string HostLookupText(const std::string& strHost, int nLookupError);
// A CONNACK's or a DISCONNECT's reason code (MQTT 3.1.1's or 5's), in words.
std::string MqttReasonText(int rc, const std::string& strClientId);
