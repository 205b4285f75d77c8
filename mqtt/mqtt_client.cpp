#include "mqtt/mqtt_client.h"

#include <mosquitto.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <mutex>

#include "platform/output_socket.h"
#include "platform/winapp.h"

namespace {

std::once_flag g_libInit;

std::string ConnackText(int rc) {
    switch (rc) {
    case 1:
        return "the broker refused the protocol version";
    case 2:
        return "the broker refused the client id";
    case 3:
        return "the broker is unavailable";
    case 4:
    case 5:
        return "the broker refused the login";
    default:
        return "the broker refused the connection (" + std::to_string(rc) + ")";
    }
}

} // namespace

// The events' way back to the window's thread: a posted task finds the client still there
// only while this is alive.
struct CMqttClient::Shared {
    std::mutex cs;
    CMqttClient* pClient = nullptr;
    IMqttListener* pListener = nullptr;
    // Acknowledgements gathered on the client's thread; one task at a time hands them over, so
    // a busy broker costs the window's thread one event per turn of its loop, not one per ack.
    std::mutex csAcks;
    std::vector<int> acked;
    bool bAcksPosted = false;
};

bool ParseBrokerAddress(const std::string& text, std::string* pHost, int* pPort) {
    return ParseHostPort(text, pHost, pPort);
}

CMqttClient::CMqttClient() = default;

CMqttClient::~CMqttClient() {
    Stop();
}

bool CMqttClient::Start(const MqttOptions& options, IMqttListener* pListener, std::string* pError) {
    std::call_once(g_libInit, [] { mosquitto_lib_init(); });
    m_options = options;
    m_pMosq = mosquitto_new(options.strClientId.empty() ? nullptr : options.strClientId.c_str(),
                            true, this);
    if (m_pMosq == nullptr) {
        *pError = "cannot make an MQTT client";
        return false;
    }
    mosquitto_threaded_set(m_pMosq, true);
    mosquitto_int_option(m_pMosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    // A tally is a few bytes that must not wait for the previous segment's acknowledgement.
    mosquitto_int_option(m_pMosq, MOSQ_OPT_TCP_NODELAY, 1);
    // The publisher bounds what it hands over itself; all of it may be in flight at once
    // (the library's default of 20 makes a whole router's dump wait for round trips).
    mosquitto_max_inflight_messages_set(m_pMosq, static_cast<unsigned>(options.nMaxInflight));
    if (!options.strUsername.empty()) {
        mosquitto_username_pw_set(m_pMosq, options.strUsername.c_str(),
                                  options.strPassword.empty() ? nullptr
                                                              : options.strPassword.c_str());
    }
    if (options.bTls) {
        // The broker's certificate is always verified, its name included.
        if (mosquitto_tls_set(m_pMosq, options.strCaFile.c_str(), nullptr, nullptr, nullptr,
                              nullptr) != MOSQ_ERR_SUCCESS ||
            mosquitto_tls_opts_set(m_pMosq, 1, nullptr, nullptr) != MOSQ_ERR_SUCCESS) {
            *pError = "cannot use the CA file " + options.strCaFile;
            mosquitto_destroy(m_pMosq);
            m_pMosq = nullptr;
            return false;
        }
        mosquitto_tls_insecure_set(m_pMosq, false);
    }
    if (!options.strWillTopic.empty()) {
        mosquitto_will_set(m_pMosq, options.strWillTopic.c_str(),
                           static_cast<int>(options.strWillPayload.size()),
                           options.strWillPayload.data(), MQTT_QOS, true);
    }
    mosquitto_connect_callback_set(m_pMosq, &CMqttClient::OnConnect);
    mosquitto_disconnect_callback_set(m_pMosq, &CMqttClient::OnDisconnect);
    mosquitto_publish_callback_set(m_pMosq, &CMqttClient::OnPublish);
    mosquitto_message_callback_set(m_pMosq, &CMqttClient::OnMessage);
    m_pShared = std::make_shared<Shared>();
    m_pShared->pClient = this;
    m_pShared->pListener = pListener;
    m_bStop = false;
    m_thread = std::thread(&CMqttClient::Run, this);
    return true;
}

void CMqttClient::Run() {
    auto pause = std::chrono::milliseconds(MQTT_RETRY_MIN_MS);
    bool bFirst = true;
    while (!m_bStop) {
        // The lookup and the handshake happen here, never on the window's thread.
        const int rc = bFirst ? mosquitto_connect(m_pMosq, m_options.strHost.c_str(),
                                                  m_options.nPort, m_options.nKeepaliveS)
                              : mosquitto_reconnect(m_pMosq);
        bFirst = false;
        int loop = rc;
        const auto since = std::chrono::steady_clock::now();
        while (loop == MOSQ_ERR_SUCCESS && !m_bStop) {
            loop = mosquitto_loop(m_pMosq, 100, 1);
        }
        if (m_bStop) {
            break;
        }
        // A connection that held for a while starts the pauses over.
        if (std::chrono::steady_clock::now() - since > std::chrono::seconds(5)) {
            pause = std::chrono::milliseconds(MQTT_RETRY_MIN_MS);
        }
        if (rc != MOSQ_ERR_SUCCESS) {
            // A socket error says why in errno (refused, unreachable, no such host).
            const std::string why = rc == MOSQ_ERR_ERRNO ? std::string(std::strerror(errno))
                                                         : std::string(mosquitto_strerror(rc));
            AfxPostTask([w = std::weak_ptr<Shared>(m_pShared), why] {
                if (auto p = w.lock(); p && p->pListener != nullptr) {
                    p->pClient->m_bConnected = false;
                    p->pListener->OnMqttDown(why);
                }
            });
        }
        std::unique_lock<std::mutex> lock(m_csWait);
        m_cvWait.wait_for(lock, pause, [this] { return m_bStop.load(); });
        pause = std::min(pause * 2, std::chrono::milliseconds(MQTT_RETRY_MAX_MS));
    }
}

void CMqttClient::OnConnect(mosquitto*, void* pData, int rc) {
    auto* self = static_cast<CMqttClient*>(pData);
    AfxPostTask([w = std::weak_ptr<Shared>(self->m_pShared), rc] {
        auto p = w.lock();
        if (!p || p->pListener == nullptr) {
            return;
        }
        p->pClient->m_bConnected = rc == 0;
        if (rc == 0) {
            p->pListener->OnMqttConnected();
        } else {
            p->pListener->OnMqttDown(ConnackText(rc));
        }
    });
}

void CMqttClient::OnDisconnect(mosquitto*, void* pData, int rc) {
    auto* self = static_cast<CMqttClient*>(pData);
    if (self->m_bStop) {
        return;
    }
    AfxPostTask([w = std::weak_ptr<Shared>(self->m_pShared), rc] {
        if (auto p = w.lock(); p && p->pListener != nullptr) {
            p->pClient->m_bConnected = false;
            p->pListener->OnMqttDown(rc == 0 ? "disconnected" : "the connection was lost");
        }
    });
}

void CMqttClient::OnPublish(mosquitto*, void* pData, int mid) {
    auto* self = static_cast<CMqttClient*>(pData);
    {
        std::lock_guard<std::mutex> lock(self->m_csWait);
        if (mid == self->m_nFlushMid) {
            self->m_bFlushed = true;
            self->m_cvWait.notify_all();
        }
    }
    Shared& shared = *self->m_pShared;
    {
        std::lock_guard<std::mutex> lock(shared.csAcks);
        shared.acked.push_back(mid);
        if (shared.bAcksPosted) {
            return;
        }
        shared.bAcksPosted = true;
    }
    AfxPostTask([w = std::weak_ptr<Shared>(self->m_pShared)] {
        auto p = w.lock();
        if (!p) {
            return;
        }
        std::vector<int> acked;
        {
            std::lock_guard<std::mutex> lock(p->csAcks);
            acked.swap(p->acked);
            p->bAcksPosted = false;
        }
        if (p->pListener != nullptr) {
            p->pListener->OnMqttPublished(acked);
        }
    });
}

void CMqttClient::OnMessage(mosquitto*, void* pData, const mosquitto_message* pMessage) {
    auto* self = static_cast<CMqttClient*>(pData);
    std::string topic = pMessage->topic != nullptr ? pMessage->topic : "";
    std::string payload(static_cast<const char*>(pMessage->payload),
                        pMessage->payload != nullptr ? std::size_t(pMessage->payloadlen) : 0u);
    AfxPostTask([w = std::weak_ptr<Shared>(self->m_pShared), topic = std::move(topic),
                 payload = std::move(payload)] {
        if (auto p = w.lock(); p && p->pListener != nullptr) {
            p->pListener->OnMqttMessage(topic, payload);
        }
    });
}

int CMqttClient::Publish(const std::string& topic, const std::string& payload) {
    if (m_pMosq == nullptr || !m_bConnected) {
        return -1;
    }
    int mid = 0;
    const int rc = mosquitto_publish(m_pMosq, &mid, topic.c_str(), static_cast<int>(payload.size()),
                                     payload.data(), MQTT_QOS, true);
    return rc == MOSQ_ERR_SUCCESS ? mid : -1;
}

bool CMqttClient::Subscribe(const std::vector<std::string>& topics) {
    if (m_pMosq == nullptr || topics.empty()) {
        return false;
    }
    std::vector<char*> list;
    for (const std::string& t : topics) {
        list.push_back(const_cast<char*>(t.c_str()));
    }
    return mosquitto_subscribe_multiple(m_pMosq, nullptr, static_cast<int>(list.size()),
                                        list.data(), MQTT_QOS, 0, nullptr) == MOSQ_ERR_SUCCESS;
}

bool CMqttClient::Unsubscribe(const std::vector<std::string>& topics) {
    if (m_pMosq == nullptr || topics.empty()) {
        return false;
    }
    std::vector<char*> list;
    for (const std::string& t : topics) {
        list.push_back(const_cast<char*>(t.c_str()));
    }
    return mosquitto_unsubscribe_multiple(m_pMosq, nullptr, static_cast<int>(list.size()),
                                          list.data(), nullptr) == MOSQ_ERR_SUCCESS;
}

void CMqttClient::Stop(const std::string& topic, const std::string& payload, int flushMs) {
    if (m_pMosq == nullptr) {
        return;
    }
    if (m_pShared) {
        std::lock_guard<std::mutex> lock(m_pShared->cs);
        m_pShared->pListener = nullptr;
    }
    if (!topic.empty() && m_bConnected) {
        std::unique_lock<std::mutex> lock(m_csWait);
        m_bFlushed = false;
        int mid = 0;
        if (mosquitto_publish(m_pMosq, &mid, topic.c_str(), static_cast<int>(payload.size()),
                              payload.data(), MQTT_QOS, true) == MOSQ_ERR_SUCCESS) {
            m_nFlushMid = mid;
            m_cvWait.wait_for(lock, std::chrono::milliseconds(flushMs),
                              [this] { return m_bFlushed; });
        }
    }
    m_bStop = true;
    mosquitto_disconnect(m_pMosq);
    m_cvWait.notify_all();
    if (m_thread.joinable()) {
        m_thread.join();
    }
    // The goodbye goes out before the socket closes.
    mosquitto_loop(m_pMosq, 10, 1);
    mosquitto_destroy(m_pMosq);
    m_pMosq = nullptr;
    m_pShared.reset();
    m_bConnected = false;
}
