#include "mqtt/mqtt_client.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "platform/event_log.h"
#include "platform/host_port.h"
#include "platform/output_socket.h"
#include "platform/winapp.h"

namespace {

std::once_flag g_libInit;

// A connection that held this long starts the pauses over.
constexpr auto HELD = std::chrono::seconds(5);
// A connection that held this long after a takeover starts the takeover's pauses over.
constexpr auto HELD_AFTER_TAKEOVER = std::chrono::seconds(60);

bool Contains(const std::string& text, const char* pszPart) {
    return text.find(pszPart) != std::string::npos;
}

} // namespace

std::string TlsFailureText(const MqttTlsFailure& failure, const std::string& strHost) {
    switch (failure.nVerifyResult) {
    case X509_V_OK:
        break;
    case X509_V_ERR_CERT_HAS_EXPIRED:
        return "TLS: the broker's certificate has expired";
    case X509_V_ERR_CERT_NOT_YET_VALID:
        return "TLS: the broker's certificate is not valid yet (is the clock right?)";
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
    // The client library checks the name itself once the chain is trusted, and refuses a
    // mismatch without a reason of its own.
    case X509_V_ERR_UNSPECIFIED:
        return "TLS: the broker's certificate does not name " + strHost;
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_CERT_UNTRUSTED:
    case X509_V_ERR_CERT_SIGNATURE_FAILURE:
        return "TLS: the broker's certificate is not trusted (not signed by the CA in CAFile)";
    default:
        return std::string("TLS: the broker's certificate was refused (") +
               X509_verify_cert_error_string(failure.nVerifyResult) + ")";
    }
    const std::string& e = failure.strSslError;
    // A plain MQTT port answers a TLS greeting with bytes that are no TLS record, or hangs up.
    if (e.empty() || Contains(e, "wrong version number") || Contains(e, "unexpected eof") ||
        Contains(e, "packet length too long") || Contains(e, "record layer failure") ||
        Contains(e, "http request")) {
        return "TLS: the broker did not answer in TLS; is its port a plain (non-TLS) one?";
    }
    if (Contains(e, "certificate verify failed")) {
        return "TLS: the broker's certificate is not trusted (not signed by the CA in CAFile)";
    }
    return "TLS: the handshake failed (" + e + ")";
}

std::string HostLookupText(const std::string& strHost, int nLookupError) {
    std::string text = "the broker's host name " + strHost + " cannot be found";
    switch (nLookupError) {
    case EAI_NONAME:
#ifdef EAI_NODATA
    case EAI_NODATA:
#endif
        return text + ": no such host is known (is the name in Broker=/MQTT= right?)";
    case EAI_AGAIN:
        return text + " now: the name service did not answer";
    case 0:
        return text;
    default:
        return text + " (" + gai_strerror(nLookupError) + ")";
    }
}

std::string MqttReasonText(int rc, const std::string& strClientId) {
    switch (rc) {
    case 1: // MQTT 3.1.1's CONNACK codes
        return "the broker refused the protocol version";
    case 2:
        return "the broker refused the client id";
    case 3:
        return "the broker is unavailable";
    case 4:
    case 5:
    case MQTT_RC_BAD_USERNAME_OR_PASSWORD:
    case MQTT_RC_NOT_AUTHORIZED:
        return "the broker refused the login";
    case MQTT_RC_CLIENTID_NOT_VALID:
        return "the broker refused the client id " + strClientId;
    case MQTT_RC_UNSUPPORTED_PROTOCOL_VERSION:
        return "the broker does not speak MQTT 5";
    case MQTT_RC_SERVER_UNAVAILABLE:
    case MQTT_RC_SERVER_BUSY:
        return "the broker is unavailable";
    case MQTT_RC_BANNED:
        return "the broker has banned this client";
    case MQTT_RC_SESSION_TAKEN_OVER:
        return "another client with the same ClientId (" + strClientId +
               ") took over the session; give each client its own ClientId";
    case MQTT_RC_SERVER_SHUTTING_DOWN:
        return "the broker is shutting down";
    case MQTT_RC_KEEP_ALIVE_TIMEOUT:
        return "the broker heard nothing within the keepalive";
    case MQTT_RC_PACKET_TOO_LARGE:
        return "the broker refused a message as too large";
    case MQTT_RC_QUOTA_EXCEEDED:
        return "the broker's quota was exceeded";
    default:
        return "the broker ended the connection (reason " + std::to_string(rc) + ")";
    }
}

// What the client's thread uses. The client holds it, and so does its thread: a stop that
// gives up on a thread stuck in the library leaves this to the thread, which frees it when it
// comes back.
struct CMqttClient::Core {
    MqttOptions options;
    mosquitto* pMosq = nullptr;
    int nWake = -1;                       // an eventfd: wakes the client's poll
    std::atomic<bool> bWakePosted{false}; // a wake is on its way
    std::atomic<bool> bStop{false};
    // The window's thread only: whom posted events reach while the client lives.
    CMqttClient* pClient = nullptr;
    IMqttListener* pListener = nullptr;
    // Messages on their way to the window's thread, the latest per topic.
    CMqttInbox inbox;
    // Cleared by a stop; the thread holds the lock while it asks the outbox.
    std::mutex csOutbox;
    IMqttOutbox* pOutbox = nullptr;
    // Subscriptions waiting for their answer, by message id.
    std::mutex csSubs;
    std::unordered_map<int, std::vector<std::string>> subs;
    // The client's thread only.
    bool bUp = false;             // the broker accepted this connection
    bool bDownReported = false;   // the loss of this connection was handed over
    bool bTakenOver = false;      // the broker said another client took the session
    bool bLastTakenOver = false;  // ... and so it ended the connection before this one
    bool bAccepted = false;       // this attempt's connection was accepted
    bool bSessionPresent = false; // ... and the broker had kept the session
    std::chrono::steady_clock::time_point acceptedAt;
    int nQuickLosses = 0; // accepted sessions the broker closed soon, one after another
    MqttTlsFailure tls;   // this attempt's TLS failure, if any
    int nLookupError = 0; // this attempt's host-name lookup failure (getaddrinfo's code), if any
    std::unordered_map<int, int> pending; // message id -> outbox key
    std::vector<IMqttOutbox::Message> batch;
    int nNextMs = -1; // the outbox's next message after a pace, as PumpOutbox last heard
    // A stop's flush.
    std::mutex csWait;
    std::condition_variable cvWait;
    int nFlushMid = -2;
    bool bFlushed = false;
    // The thread's end.
    std::mutex csEnd;
    std::condition_variable cvEnd;
    bool bFinished = false;
    std::weak_ptr<Core> weakSelf;

    ~Core() {
        if (pMosq != nullptr) {
            mosquitto_destroy(pMosq);
        }
        if (nWake >= 0) {
            close(nWake);
        }
    }
    void Count(std::atomic<std::uint64_t> web::CMqttSessionCounts::*pCount) {
        if (options.pCounts) {
            ((*options.pCounts).*pCount).fetch_add(1, std::memory_order_relaxed);
        }
    }
    void SetState(int state) {
        if (options.pCounts) {
            options.pCounts->nState.store(state, std::memory_order_relaxed);
        }
    }
    void Wake() {
        if (nWake >= 0 && !bWakePosted.exchange(true)) {
            const std::uint64_t one = 1;
            [[maybe_unused]] const ssize_t n = write(nWake, &one, sizeof one);
        }
    }

    static void Run(std::shared_ptr<Core> pCore);
    int Connect();
    int Serve();
    void PumpOutbox();
    void ReportDown(const std::string& strWhy);
    void FailPending();
    template <typename F> void Post(F&& task);

    static void OnConnect(mosquitto*, void* pData, int rc, int flags, const mosquitto_property*);
    static void OnDisconnect(mosquitto*, void* pData, int rc, const mosquitto_property*);
    static void OnPublish(mosquitto*, void* pData, int mid);
    static void OnMessage(mosquitto*, void* pData, const struct mosquitto_message* pMessage);
    static void OnSubscribe(mosquitto*, void* pData, int mid, int count, const int* pGranted);
    static void OnLog(mosquitto* pMosq, void* pData, int level, const char* pszText);
};

// Runs task on the window's thread while the core lives and a listener hears.
template <typename F> void CMqttClient::Core::Post(F&& task) {
    AfxPostTask([w = weakSelf, task = std::forward<F>(task)]() mutable {
        if (auto p = w.lock(); p && p->pListener != nullptr) {
            task(*p);
        }
    });
}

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
    auto pCore = std::make_shared<Core>();
    Core& c = *pCore;
    c.weakSelf = pCore;
    c.options = options;
    c.pOutbox = pOutbox;
    c.nWake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (c.nWake < 0) {
        *pError = std::string("cannot make an MQTT client: ") + std::strerror(errno);
        return false;
    }
    // A session the broker keeps needs a name to find it by.
    const bool bResume = options.bResumeSession && !options.strClientId.empty();
    c.pMosq = mosquitto_new(options.strClientId.empty() ? nullptr : options.strClientId.c_str(),
                            !bResume, pCore.get());
    if (c.pMosq == nullptr) {
        *pError = "cannot make an MQTT client";
        return false;
    }
    mosquitto_threaded_set(c.pMosq, true);
    mosquitto_int_option(c.pMosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
    // A tally is a few bytes that must not wait for the previous segment's acknowledgement.
    mosquitto_int_option(c.pMosq, MOSQ_OPT_TCP_NODELAY, 1);
    // The publisher bounds what it hands over itself; all of it may be in flight at once
    // (the library's default of 20 makes a whole router's dump wait for round trips).
    mosquitto_max_inflight_messages_set(c.pMosq, static_cast<unsigned>(options.nMaxInflight));
    mosquitto_int_option(c.pMosq, MOSQ_OPT_SEND_MAXIMUM,
                         std::clamp(options.nMaxInflight, 1, 65535));
    if (!options.strUsername.empty()) {
        mosquitto_username_pw_set(c.pMosq, options.strUsername.c_str(),
                                  options.strPassword.empty() ? nullptr
                                                              : options.strPassword.c_str());
    }
    if (options.bTls) {
        // The broker's certificate is always verified, its name included.
        if (mosquitto_tls_set(c.pMosq, options.strCaFile.c_str(), nullptr, nullptr, nullptr,
                              nullptr) != MOSQ_ERR_SUCCESS ||
            mosquitto_tls_opts_set(c.pMosq, 1, nullptr, nullptr) != MOSQ_ERR_SUCCESS) {
            *pError = "cannot use the CA file " + options.strCaFile;
            return false;
        }
        mosquitto_tls_insecure_set(c.pMosq, false);
    }
    if (!options.strWillTopic.empty()) {
        mosquitto_will_set(c.pMosq, options.strWillTopic.c_str(),
                           static_cast<int>(options.strWillPayload.size()),
                           options.strWillPayload.data(), MQTT_QOS, true);
    }
    mosquitto_connect_v5_callback_set(c.pMosq, &Core::OnConnect);
    mosquitto_disconnect_v5_callback_set(c.pMosq, &Core::OnDisconnect);
    mosquitto_publish_callback_set(c.pMosq, &Core::OnPublish);
    mosquitto_message_callback_set(c.pMosq, &Core::OnMessage);
    mosquitto_subscribe_callback_set(c.pMosq, &Core::OnSubscribe);
    mosquitto_log_callback_set(c.pMosq, &Core::OnLog);
    c.pClient = this;
    c.pListener = pListener;
    m_pCore = pCore;
    c.SetState(1);
    m_thread = std::thread(&Core::Run, std::move(pCore));
    return true;
}

void CMqttClient::Core::Run(std::shared_ptr<Core> pCore) {
    Core& c = *pCore;
    if (c.options.bBackground) {
        // This thread alone: the router link and the window keep the normal priority.
        setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), MQTT_BACKGROUND_NICE);
    }
    auto pause = std::chrono::milliseconds(MQTT_RETRY_MIN_MS);
    auto takeoverPause = std::chrono::milliseconds(1000);
    while (!c.bStop) {
        c.bUp = false;
        c.bDownReported = false;
        c.bTakenOver = false;
        c.bAccepted = false;
        c.bSessionPresent = false;
        c.tls = MqttTlsFailure();
        c.SetState(1);
        // The lookup, the TCP connect and the TLS handshake happen here, never on the window's
        // thread; a stop does not wait for them (see Stop).
        int rc = c.Connect();
        const auto since = std::chrono::steady_clock::now();
        if (rc == MOSQ_ERR_SUCCESS) {
            rc = c.Serve();
        }
        if (c.bStop) {
            break;
        }
        c.SetState(1);
        c.FailPending();
        const auto held = std::chrono::steady_clock::now() - since;
        if (held > HELD) {
            pause = std::chrono::milliseconds(MQTT_RETRY_MIN_MS);
        }
        if (held > HELD_AFTER_TAKEOVER) {
            takeoverPause = std::chrono::milliseconds(1000);
        }
        if (!c.bAccepted) {
            c.nQuickLosses = 0;
        }
        // A TLS connection the broker never accepted: the handshake is why.
        const bool bTls =
            c.options.bTls && !c.bAccepted &&
            (rc == MOSQ_ERR_TLS || !c.tls.strSslError.empty() || c.tls.nVerifyResult != X509_V_OK ||
             rc == MOSQ_ERR_CONN_LOST || rc == MOSQ_ERR_NO_CONN);
        if (bTls) {
            c.ReportDown(TlsFailureText(c.tls, c.options.strHost));
        } else if (rc == MOSQ_ERR_ERRNO) {
            // A socket error says why in errno (refused, unreachable, no such host).
            c.ReportDown(std::strerror(errno));
        } else if (rc == MOSQ_ERR_EAI) {
            c.ReportDown(HostLookupText(c.options.strHost, c.nLookupError));
        } else if (rc != MOSQ_ERR_SUCCESS && !c.bUp && rc != MOSQ_ERR_CONN_LOST &&
                   rc != MOSQ_ERR_NO_CONN) {
            c.ReportDown(mosquitto_strerror(rc));
        } else {
            c.ReportDown("the connection was lost");
        }
        c.bLastTakenOver = c.bTakenOver;
        auto wait = pause;
        if (c.bTakenOver) {
            // Two clients with one id: each waits longer every time it is knocked off.
            c.Count(&web::CMqttSessionCounts::nTakeovers);
            wait = takeoverPause;
            takeoverPause =
                std::min(takeoverPause * 2, std::chrono::milliseconds(MQTT_TAKEOVER_MAX_MS));
        } else {
            pause = std::min(pause * 2, std::chrono::milliseconds(MQTT_RETRY_MAX_MS));
        }
        std::unique_lock<std::mutex> lock(c.csWait);
        c.cvWait.wait_for(lock, wait, [&c] { return c.bStop.load(); });
    }
    c.SetState(0);
    std::lock_guard<std::mutex> lock(c.csEnd);
    c.bFinished = true;
    c.cvEnd.notify_all();
}

int CMqttClient::Core::Connect() {
    // MQTT 5's properties go with each connect: the library keeps none between attempts.
    mosquitto_property* pProps = nullptr;
    mosquitto_property_add_int32(&pProps, MQTT_PROP_MAXIMUM_PACKET_SIZE,
                                 static_cast<uint32_t>(MQTT_MAX_PACKET_BYTES));
    if (options.bResumeSession && !options.strClientId.empty()) {
        mosquitto_property_add_int32(&pProps, MQTT_PROP_SESSION_EXPIRY_INTERVAL,
                                     static_cast<uint32_t>(MQTT_SESSION_EXPIRY_S));
    }
    const int rc = mosquitto_connect_bind_v5(pMosq, options.strHost.c_str(), options.nPort,
                                             options.nKeepaliveS, nullptr, pProps);
    // A failed name lookup leaves getaddrinfo's own code in errno.
    nLookupError = rc == MOSQ_ERR_EAI ? errno : 0;
    mosquitto_property_free_all(&pProps);
    return rc;
}

// One connection's life: the socket and the wake-up in one poll; whatever waits in the outbox
// goes out as the in-flight bound allows. Returns when the connection ends or on a stop.
int CMqttClient::Core::Serve() {
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        if (bStop) {
            return MOSQ_ERR_SUCCESS;
        }
        const int sock = mosquitto_socket(pMosq);
        if (sock < 0) {
            return MOSQ_ERR_NO_CONN;
        }
        // A broker that takes the connection and never answers it is given up on.
        if (!bUp &&
            std::chrono::steady_clock::now() - start > std::chrono::seconds(options.nKeepaliveS)) {
            return MOSQ_ERR_CONN_LOST;
        }
        PumpOutbox();
        pollfd fds[2] = {
            {sock, static_cast<short>(POLLIN | (mosquitto_want_write(pMosq) ? POLLOUT : 0)), 0},
            {nWake, POLLIN, 0}};
        const int timeout = nNextMs >= 0 ? std::min(nNextMs, MQTT_POLL_MS) : MQTT_POLL_MS;
        if (poll(fds, 2, timeout) < 0 && errno != EINTR) {
            return MOSQ_ERR_ERRNO;
        }
        if ((fds[1].revents & POLLIN) != 0) {
            // Emptied before the flag falls: a wake that finds the flag still up was asked for
            // before this turn's work, which sees what it was for.
            std::uint64_t count = 0;
            [[maybe_unused]] const ssize_t n = read(nWake, &count, sizeof count);
            bWakePosted = false;
        }
        int rc = MOSQ_ERR_SUCCESS;
        if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            rc = mosquitto_loop_read(pMosq, 1);
        }
        if (rc == MOSQ_ERR_SUCCESS && mosquitto_socket(pMosq) >= 0 &&
            ((fds[0].revents & POLLOUT) != 0 || mosquitto_want_write(pMosq))) {
            rc = mosquitto_loop_write(pMosq, 1);
        }
        if (rc == MOSQ_ERR_SUCCESS) {
            rc = mosquitto_loop_misc(pMosq);
        }
        if (rc != MOSQ_ERR_SUCCESS) {
            return rc;
        }
    }
}

void CMqttClient::Core::PumpOutbox() {
    nNextMs = -1;
    if (!bUp) {
        return;
    }
    std::lock_guard<std::mutex> lock(csOutbox);
    if (pOutbox == nullptr) {
        return;
    }
    const int room = options.nMaxInflight - static_cast<int>(pending.size());
    const bool bTaken = room > 0 && pOutbox->Take(&batch, std::min(room, MQTT_TAKE_BATCH));
    // With no room, an acknowledgement makes room and wakes the poll: a rested message is no
    // reason to turn sooner.
    nNextMs = room > 0 ? static_cast<int>(pOutbox->UntilNext().count()) : -1;
    if (!bTaken) {
        return;
    }
    for (std::size_t i = 0; i < batch.size(); ++i) {
        const IMqttOutbox::Message& m = batch[i];
        int mid = 0;
        if (mosquitto_publish(pMosq, &mid, m.strTopic.c_str(),
                              static_cast<int>(m.strPayload.size()), m.strPayload.data(), MQTT_QOS,
                              true) != MOSQ_ERR_SUCCESS) {
            // The connection is going: this and the rest of the batch wait for the next one.
            for (; i < batch.size(); ++i) {
                pOutbox->Failed(batch[i].nKey);
            }
            return;
        }
        pending[mid] = m.nKey;
    }
}

void CMqttClient::Core::FailPending() {
    // What the broker never acknowledged goes out again on the next connection.
    std::lock_guard<std::mutex> lock(csOutbox);
    if (pOutbox != nullptr) {
        for (const auto& [mid, key] : pending) {
            pOutbox->Failed(key);
        }
    }
    pending.clear();
}

void CMqttClient::Core::ReportDown(const std::string& strWhy) {
    if (bDownReported) {
        return;
    }
    bDownReported = true;
    Post([strWhy](Core& c) {
        if (c.pClient != nullptr) {
            c.pClient->m_bConnected = false;
        }
        c.pListener->OnMqttDown(strWhy);
    });
}

void CMqttClient::Wake() {
    if (m_pCore) {
        m_pCore->Wake();
    }
}

void CMqttClient::Core::OnConnect(mosquitto*, void* pData, int rc, int flags,
                                  const mosquitto_property*) {
    auto* self = static_cast<Core*>(pData);
    if (rc == 0) {
        self->bUp = true;
        self->bAccepted = true;
        self->bSessionPresent = (flags & 1) != 0;
        self->acceptedAt = std::chrono::steady_clock::now();
        self->SetState(2);
        self->Count(&web::CMqttSessionCounts::nConnects);
        // Availability first, ahead of whatever waits: the will may have said otherwise.
        if (!self->options.strWillTopic.empty() && !self->options.strBirthPayload.empty()) {
            const std::string& birth = self->options.strBirthPayload;
            mosquitto_publish(self->pMosq, nullptr, self->options.strWillTopic.c_str(),
                              static_cast<int>(birth.size()), birth.data(), MQTT_QOS, true);
        }
        // The broker holds what went out before when it kept the session, or when the last
        // connection only ended because another client took it over (the broker was up).
        const bool bKept = (flags & 1) != 0 || self->bLastTakenOver;
        std::lock_guard<std::mutex> lock(self->csOutbox);
        if (self->pOutbox != nullptr) {
            self->pOutbox->Reconnected(bKept);
        }
    } else {
        // The broker said no: its reason, not a lost connection, is what the user reads.
        self->bDownReported = true;
    }
    self->Post([rc](Core& c) {
        if (c.pClient != nullptr) {
            c.pClient->m_bConnected = rc == 0;
        }
        if (rc == 0) {
            c.pListener->OnMqttConnected();
        } else {
            c.pListener->OnMqttDown(MqttReasonText(rc, c.options.strClientId));
        }
    });
}

void CMqttClient::Core::OnDisconnect(mosquitto*, void* pData, int rc, const mosquitto_property*) {
    auto* self = static_cast<Core*>(pData);
    const bool bWasUp = self->bUp;
    self->bUp = false;
    if (self->bStop) {
        return;
    }
    if (bWasUp) {
        self->Count(&web::CMqttSessionCounts::nLosses);
    }
    // The broker's own DISCONNECT carries a reason code (0x80 and up); the library's errors
    // are small numbers.
    if (rc == MQTT_RC_SESSION_TAKEN_OVER) {
        self->bTakenOver = true;
    }
    // A broker that takes the connection, still holds the session, and closes it soon after,
    // time after time, is handing the session to another client with the same id (a broker
    // may close the old connection before its DISCONNECT with the reason leaves).
    const bool bQuick = bWasUp && rc != 0 && rc < 0x80 && self->bSessionPresent &&
                        std::chrono::steady_clock::now() - self->acceptedAt < HELD_AFTER_TAKEOVER;
    self->nQuickLosses = bQuick ? self->nQuickLosses + 1 : 0;
    if (rc < 0x80 && self->nQuickLosses >= 2) {
        self->bTakenOver = true;
        self->ReportDown("the broker closed the session soon after accepting it, again: another "
                         "client with the same ClientId (" +
                         self->options.strClientId +
                         ") is probably taking it over; give each client its own ClientId");
    } else if (rc >= 0x80) {
        self->ReportDown(MqttReasonText(rc, self->options.strClientId));
    } else if (bWasUp || !self->options.bTls) {
        self->ReportDown(rc == 0 ? "disconnected" : "the connection was lost");
    }
}

void CMqttClient::Core::OnPublish(mosquitto*, void* pData, int mid) {
    auto* self = static_cast<Core*>(pData);
    {
        std::lock_guard<std::mutex> lock(self->csWait);
        if (mid == self->nFlushMid) {
            self->bFlushed = true;
            self->cvWait.notify_all();
        }
    }
    self->Count(&web::CMqttSessionCounts::nPublished);
    self->pending.erase(mid);
}

void CMqttClient::Core::OnMessage(mosquitto*, void* pData, const mosquitto_message* pMessage) {
    auto* self = static_cast<Core*>(pData);
    std::string topic = pMessage->topic != nullptr ? pMessage->topic : "";
    if (pMessage->payloadlen > MQTT_MAX_MESSAGE_BYTES) {
        // A broker that ignored the packet limit: the message is dropped here, unread.
        self->Count(&web::CMqttSessionCounts::nOversize);
        const int size = pMessage->payloadlen;
        self->Post([topic, size](Core&) {
            LogError("mqtt: a message of %d bytes on %s was ignored (more than %d)", size,
                     topic.c_str(), MQTT_MAX_MESSAGE_BYTES);
        });
        return;
    }
    self->Count(&web::CMqttSessionCounts::nReceived);
    MqttInbound message;
    message.strTopic = std::move(topic);
    message.strPayload.assign(static_cast<const char*>(pMessage->payload),
                              pMessage->payload != nullptr ? std::size_t(pMessage->payloadlen)
                                                           : 0u);
    message.bRetained = pMessage->retain;
    // One task drains whatever has arrived by the time it runs: the window's thread gets the
    // latest payload of each topic, however fast they come, never their history.
    if (!self->inbox.Put(std::move(message))) {
        return;
    }
    self->Post([](Core& c) {
        std::vector<MqttInbound> messages;
        c.inbox.Take(&messages);
        for (const MqttInbound& m : messages) {
            if (c.pListener == nullptr) {
                return;
            }
            c.pListener->OnMqttMessage(m.strTopic, m.strPayload, m.bRetained);
        }
        if (c.pListener != nullptr) {
            c.pListener->OnMqttMessagesTaken();
        }
    });
}

void CMqttClient::Core::OnSubscribe(mosquitto*, void* pData, int mid, int count,
                                    const int* pGranted) {
    auto* self = static_cast<Core*>(pData);
    std::vector<std::string> filters;
    {
        std::lock_guard<std::mutex> lock(self->csSubs);
        const auto it = self->subs.find(mid);
        if (it == self->subs.end()) {
            return;
        }
        filters = std::move(it->second);
        self->subs.erase(it);
    }
    std::vector<std::string> granted;
    std::vector<std::string> refused;
    for (int i = 0; i < count && std::size_t(i) < filters.size(); ++i) {
        // A granted QoS is 0 to 2; 0x80 and up is a refusal (not authorised, bad filter).
        (pGranted[i] < 0x80 ? granted : refused).push_back(filters[std::size_t(i)]);
    }
    for (std::size_t i = 0; i < refused.size(); ++i) {
        self->Count(&web::CMqttSessionCounts::nRefusedSubscriptions);
    }
    self->Post([granted = std::move(granted), refused = std::move(refused)](Core& c) {
        for (const std::string& filter : refused) {
            LogError("mqtt: %s:%d refused the subscription to %s (not authorised?)",
                     c.options.strHost.c_str(), c.options.nPort, filter.c_str());
        }
        c.pListener->OnMqttSubscribed(granted);
    });
}

void CMqttClient::Core::OnLog(mosquitto* pMosq, void* pData, int level, const char* pszText) {
    auto* self = static_cast<Core*>(pData);
    if (level != MOSQ_LOG_ERR || pszText == nullptr) {
        return;
    }
    // The library logs the TLS library's errors as it hands back MOSQ_ERR_TLS; the session's
    // TLS state still holds the certificate check's result.
    const std::string text = pszText;
    if (text.rfind("OpenSSL Error", 0) != 0) {
        return;
    }
    if (self->tls.strSslError.empty()) {
        const std::size_t at = text.rfind(':');
        self->tls.strSslError = at == std::string::npos ? text : text.substr(at + 1);
    }
    if (auto* pSsl = static_cast<SSL*>(mosquitto_ssl_get(pMosq)); pSsl != nullptr) {
        const long verify = SSL_get_verify_result(pSsl);
        if (verify != X509_V_OK) {
            self->tls.nVerifyResult = verify;
        }
    }
}

bool CMqttClient::Publish(const std::string& topic, const std::string& payload) {
    if (!m_pCore || m_pCore->pMosq == nullptr) {
        return false;
    }
    const bool ok =
        mosquitto_publish(m_pCore->pMosq, nullptr, topic.c_str(), static_cast<int>(payload.size()),
                          payload.data(), MQTT_QOS, true) == MOSQ_ERR_SUCCESS;
    Wake();
    return ok;
}

bool CMqttClient::Subscribe(const std::vector<std::string>& topics, bool bNoLocal) {
    if (!m_pCore || topics.empty()) {
        return false;
    }
    std::vector<char*> list;
    for (const std::string& t : topics) {
        list.push_back(const_cast<char*>(t.c_str()));
    }
    Core& c = *m_pCore;
    // The answer may come before the id is noted: the lock is held across the request.
    std::lock_guard<std::mutex> lock(c.csSubs);
    int mid = 0;
    const bool ok = mosquitto_subscribe_multiple(
                        c.pMosq, &mid, static_cast<int>(list.size()), list.data(), MQTT_QOS,
                        bNoLocal ? MQTT_SUB_OPT_NO_LOCAL : 0, nullptr) == MOSQ_ERR_SUCCESS;
    if (ok) {
        c.subs[mid] = topics;
    }
    Wake();
    return ok;
}

bool CMqttClient::Unsubscribe(const std::vector<std::string>& topics) {
    if (!m_pCore || topics.empty()) {
        return false;
    }
    std::vector<char*> list;
    for (const std::string& t : topics) {
        list.push_back(const_cast<char*>(t.c_str()));
    }
    const bool ok =
        mosquitto_unsubscribe_multiple(m_pCore->pMosq, nullptr, static_cast<int>(list.size()),
                                       list.data(), nullptr) == MOSQ_ERR_SUCCESS;
    Wake();
    return ok;
}

void CMqttClient::Stop(const std::vector<Message>& last, int flushMs) {
    if (!m_pCore) {
        return;
    }
    std::shared_ptr<Core> pCore = std::move(m_pCore);
    Core& c = *pCore;
    c.pListener = nullptr;
    c.pClient = nullptr;
    {
        // From here the thread takes nothing more: the last messages follow what it handed
        // over, in order.
        std::lock_guard<std::mutex> lock(c.csOutbox);
        c.pOutbox = nullptr;
    }
    if (!last.empty() && m_bConnected) {
        std::unique_lock<std::mutex> lock(c.csWait);
        c.bFlushed = false;
        int mid = 0;
        bool ok = true;
        for (const Message& m : last) {
            ok = ok && mosquitto_publish(c.pMosq, &mid, m.strTopic.c_str(),
                                         static_cast<int>(m.strPayload.size()), m.strPayload.data(),
                                         MQTT_QOS, true) == MOSQ_ERR_SUCCESS;
        }
        if (ok) {
            // One client's messages are acknowledged in order: the last one's answer means
            // the broker took them all.
            c.nFlushMid = mid;
            c.Wake();
            c.cvWait.wait_for(lock, std::chrono::milliseconds(flushMs),
                              [&c] { return c.bFlushed; });
        }
    }
    {
        // Under the lock: the thread is either before its wait and sees the flag, or in it.
        std::lock_guard<std::mutex> lock(c.csWait);
        c.bStop = true;
    }
    if (m_bConnected) {
        mosquitto_disconnect(c.pMosq);
    }
    c.cvWait.notify_all();
    c.Wake();
    bool bFinished = false;
    {
        std::unique_lock<std::mutex> lock(c.csEnd);
        bFinished = c.cvEnd.wait_for(lock, std::chrono::milliseconds(MQTT_JOIN_MS),
                                     [&c] { return c.bFinished; });
    }
    if (bFinished) {
        m_thread.join();
        // The goodbye goes out before the socket closes.
        if (m_bConnected) {
            mosquitto_loop(c.pMosq, 10, 1);
        }
    } else {
        // The thread is inside the library (a connect the network does not answer): it ends by
        // itself, frees what it uses, and hands nothing over any more.
        LogEvent("mqtt: %s:%d: the connection attempt is left to end by itself",
                 c.options.strHost.c_str(), c.options.nPort);
        m_thread.detach();
    }
    m_bConnected = false;
}
