#include "mqtt/mqtt_client.h"

#include <mosquitto.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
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
    CMqttInbox inbox;
};

bool ParseBrokerAddress(const std::string& text, std::string* pHost, int* pPort) {
    return ParseHostPort(text, pHost, pPort);
}

CMqttClient::CMqttClient() = default;

CMqttClient::~CMqttClient() {
    Stop();
}

bool CMqttClient::Start(const MqttOptions& options, IMqttListener* pListener, std::string* pError,
                        IMqttOutbox* pOutbox) {
    std::call_once(g_libInit, [] { mosquitto_lib_init(); });
    m_options = options;
    m_pOutbox = pOutbox;
    m_nWake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_nWake < 0) {
        *pError = std::string("cannot make an MQTT client: ") + std::strerror(errno);
        return false;
    }
    m_pMosq = mosquitto_new(options.strClientId.empty() ? nullptr : options.strClientId.c_str(),
                            true, this);
    if (m_pMosq == nullptr) {
        *pError = "cannot make an MQTT client";
        close(m_nWake);
        m_nWake = -1;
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
            close(m_nWake);
            m_nWake = -1;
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
    if (m_options.bBackground) {
        // This thread alone: the router link and the window keep the normal priority.
        setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), MQTT_BACKGROUND_NICE);
    }
    auto pause = std::chrono::milliseconds(MQTT_RETRY_MIN_MS);
    bool bFirst = true;
    while (!m_bStop) {
        m_bUp = false;
        m_bDownReported = false;
        // The lookup and the handshake happen here, never on the window's thread.
        const int rc = bFirst ? mosquitto_connect(m_pMosq, m_options.strHost.c_str(),
                                                  m_options.nPort, m_options.nKeepaliveS)
                              : mosquitto_reconnect(m_pMosq);
        bFirst = false;
        const auto since = std::chrono::steady_clock::now();
        if (rc == MOSQ_ERR_SUCCESS) {
            Serve();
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
            ReportDown(rc == MOSQ_ERR_ERRNO ? std::string(std::strerror(errno))
                                            : std::string(mosquitto_strerror(rc)));
        } else {
            ReportDown("the connection was lost");
        }
        std::unique_lock<std::mutex> lock(m_csWait);
        m_cvWait.wait_for(lock, pause, [this] { return m_bStop.load(); });
        pause = std::min(pause * 2, std::chrono::milliseconds(MQTT_RETRY_MAX_MS));
    }
}

// One connection's life: the socket and the wake-up in one poll; whatever waits in the outbox
// goes out as the in-flight bound allows. Returns when the connection ends or on a stop.
int CMqttClient::Serve() {
    for (;;) {
        if (m_bStop) {
            return MOSQ_ERR_SUCCESS;
        }
        const int sock = mosquitto_socket(m_pMosq);
        if (sock < 0) {
            return MOSQ_ERR_NO_CONN;
        }
        PumpOutbox();
        pollfd fds[2] = {
            {sock, static_cast<short>(POLLIN | (mosquitto_want_write(m_pMosq) ? POLLOUT : 0)), 0},
            {m_nWake, POLLIN, 0}};
        if (poll(fds, 2, MQTT_POLL_MS) < 0 && errno != EINTR) {
            return MOSQ_ERR_ERRNO;
        }
        if ((fds[1].revents & POLLIN) != 0) {
            // Emptied before the flag falls: a wake that finds the flag still up was asked for
            // before this turn's work, which sees what it was for.
            std::uint64_t count = 0;
            [[maybe_unused]] const ssize_t n = read(m_nWake, &count, sizeof count);
            m_bWakePosted = false;
        }
        int rc = MOSQ_ERR_SUCCESS;
        if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            rc = mosquitto_loop_read(m_pMosq, 1);
        }
        if (rc == MOSQ_ERR_SUCCESS && mosquitto_socket(m_pMosq) >= 0 &&
            ((fds[0].revents & POLLOUT) != 0 || mosquitto_want_write(m_pMosq))) {
            rc = mosquitto_loop_write(m_pMosq, 1);
        }
        if (rc == MOSQ_ERR_SUCCESS) {
            rc = mosquitto_loop_misc(m_pMosq);
        }
        if (rc != MOSQ_ERR_SUCCESS) {
            return rc;
        }
    }
}

void CMqttClient::PumpOutbox() {
    if (m_pOutbox == nullptr || !m_bUp) {
        return;
    }
    const int room = m_options.nMaxInflight - static_cast<int>(m_pending.size());
    if (room <= 0 || !m_pOutbox->Take(&m_batch, std::min(room, MQTT_TAKE_BATCH))) {
        return;
    }
    for (std::size_t i = 0; i < m_batch.size(); ++i) {
        const IMqttOutbox::Message& m = m_batch[i];
        int mid = 0;
        if (mosquitto_publish(m_pMosq, &mid, m.strTopic.c_str(),
                              static_cast<int>(m.strPayload.size()), m.strPayload.data(),
                              MQTT_QOS, true) != MOSQ_ERR_SUCCESS) {
            // The connection is going: this and the rest of the batch wait for the next one.
            for (; i < m_batch.size(); ++i) {
                m_pOutbox->Failed(m_batch[i].nKey);
            }
            return;
        }
        m_pending[mid] = m.nKey;
    }
}

void CMqttClient::ReportDown(const std::string& strWhy) {
    if (m_bDownReported) {
        return;
    }
    m_bDownReported = true;
    AfxPostTask([w = std::weak_ptr<Shared>(m_pShared), strWhy] {
        if (auto p = w.lock(); p && p->pListener != nullptr) {
            p->pClient->m_bConnected = false;
            p->pListener->OnMqttDown(strWhy);
        }
    });
}

void CMqttClient::Wake() {
    if (m_nWake >= 0 && !m_bWakePosted.exchange(true)) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = write(m_nWake, &one, sizeof one);
    }
}

void CMqttClient::OnConnect(mosquitto*, void* pData, int rc) {
    auto* self = static_cast<CMqttClient*>(pData);
    if (rc == 0) {
        self->m_bUp = true;
        self->m_pending.clear();
        // Availability first, ahead of whatever waits: the will may have said otherwise.
        if (!self->m_options.strWillTopic.empty() && !self->m_options.strBirthPayload.empty()) {
            const std::string& birth = self->m_options.strBirthPayload;
            mosquitto_publish(self->m_pMosq, nullptr, self->m_options.strWillTopic.c_str(),
                              static_cast<int>(birth.size()), birth.data(), MQTT_QOS, true);
        }
        if (self->m_pOutbox != nullptr) {
            self->m_pOutbox->Reconnected();
        }
    } else {
        // The broker said no: its reason, not a lost connection, is what the user reads.
        self->m_bDownReported = true;
    }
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
    self->m_bUp = false;
    if (self->m_bStop) {
        return;
    }
    self->ReportDown(rc == 0 ? "disconnected" : "the connection was lost");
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
    self->m_pending.erase(mid);
}

void CMqttClient::OnMessage(mosquitto*, void* pData, const mosquitto_message* pMessage) {
    auto* self = static_cast<CMqttClient*>(pData);
    MqttInbound message;
    message.strTopic = pMessage->topic != nullptr ? pMessage->topic : "";
    message.strPayload.assign(static_cast<const char*>(pMessage->payload),
                              pMessage->payload != nullptr ? std::size_t(pMessage->payloadlen)
                                                           : 0u);
    message.bRetained = pMessage->retain;
    // One task drains whatever has arrived by the time it runs: the window's thread gets the
    // latest payload of each topic, however fast they come.
    if (!self->m_pShared->inbox.Put(std::move(message))) {
        return;
    }
    AfxPostTask([w = std::weak_ptr<Shared>(self->m_pShared)] {
        auto p = w.lock();
        if (!p) {
            return;
        }
        std::vector<MqttInbound> messages;
        p->inbox.Take(&messages);
        for (const MqttInbound& m : messages) {
            if (p->pListener == nullptr) {
                return;
            }
            p->pListener->OnMqttMessage(m.strTopic, m.strPayload, m.bRetained);
        }
        if (p->pListener != nullptr) {
            p->pListener->OnMqttMessagesTaken();
        }
    });
}

bool CMqttClient::Subscribe(const std::vector<std::string>& topics) {
    if (m_pMosq == nullptr || topics.empty()) {
        return false;
    }
    std::vector<char*> list;
    for (const std::string& t : topics) {
        list.push_back(const_cast<char*>(t.c_str()));
    }
    const bool ok = mosquitto_subscribe_multiple(m_pMosq, nullptr, static_cast<int>(list.size()),
                                                 list.data(), MQTT_QOS, 0,
                                                 nullptr) == MOSQ_ERR_SUCCESS;
    Wake();
    return ok;
}

bool CMqttClient::Unsubscribe(const std::vector<std::string>& topics) {
    if (m_pMosq == nullptr || topics.empty()) {
        return false;
    }
    std::vector<char*> list;
    for (const std::string& t : topics) {
        list.push_back(const_cast<char*>(t.c_str()));
    }
    const bool ok = mosquitto_unsubscribe_multiple(m_pMosq, nullptr, static_cast<int>(list.size()),
                                                   list.data(), nullptr) == MOSQ_ERR_SUCCESS;
    Wake();
    return ok;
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
            Wake();
            m_cvWait.wait_for(lock, std::chrono::milliseconds(flushMs),
                              [this] { return m_bFlushed; });
        }
    }
    {
        // Under the lock: the thread is either before its wait and sees the flag, or in it.
        std::lock_guard<std::mutex> lock(m_csWait);
        m_bStop = true;
    }
    mosquitto_disconnect(m_pMosq);
    m_cvWait.notify_all();
    Wake();
    if (m_thread.joinable()) {
        m_thread.join();
    }
    // The goodbye goes out before the socket closes.
    mosquitto_loop(m_pMosq, 10, 1);
    mosquitto_destroy(m_pMosq);
    m_pMosq = nullptr;
    m_pShared.reset();
    m_bConnected = false;
    close(m_nWake);
    m_nWake = -1;
}
