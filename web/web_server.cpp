#include "web/web_server.h"

#include <QFile>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QTcpSocket>
#include <QWebSocket>

#include "web/connection_gate.h"
#include "web/json_text.h"

namespace web {

namespace {

using Clock = std::chrono::steady_clock;
using Status = QHttpServerResponder::StatusCode;

QByteArray Resource(const char* pszPath) {
    QFile file(QString::fromLatin1(pszPath));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString Text(const std::string& json) {
    return QString::fromUtf8(json.data(), static_cast<qsizetype>(json.size()));
}

// Headers of every page: nothing is fetched from elsewhere, nothing is cached for long.
void WriteResponse(QHttpServerResponder& responder, bool bBody, const QByteArray& type,
                   const QByteArray& body, Status status = Status::Ok) {
    responder.writeStatusLine(status);
    responder.writeHeaders({
        {"Content-Type", type},
        {"Content-Length", QByteArray::number(body.size())},
        {"Cache-Control", "no-cache"},
        {"X-Content-Type-Options", "nosniff"},
        {"Referrer-Policy", "no-referrer"},
        {"Content-Security-Policy", "default-src 'self'; connect-src 'self'"},
    });
    responder.writeBody(bBody ? body : QByteArray());
}

} // namespace

int PathNumber(const QString& path, const QString& prefix, int max) {
    if (!path.startsWith(prefix)) {
        return 0;
    }
    const QString rest = path.mid(prefix.size());
    if (rest.isEmpty() || rest.size() > 6 || rest.front() == u'0') {
        return 0;
    }
    int n = 0;
    for (const QChar c : rest) {
        if (c < u'0' || c > u'9') {
            return 0;
        }
        n = n * 10 + (c.unicode() - u'0');
    }
    return n <= max ? n : 0;
}

CWebServer::CWebServer(std::vector<std::string> initial, std::string stale,
                       const CWebLimits& limits, QObject* pParent)
    : QAbstractHttpServer(pParent), m_limits(limits), m_Json(std::move(initial)),
      m_strStale(std::move(stale)), m_downSince(Clock::now()) {
    m_index = Resource(":/web/index.html");
    m_umd = Resource(":/web/umd.html");
    m_css = Resource(":/web/tally.css");
    m_js = Resource(":/web/tally.js");
    connect(this, &QAbstractHttpServer::newWebSocketConnection, this, &CWebServer::OnNewWebSocket);
    connect(&m_heartbeat, &QTimer::timeout, this, &CWebServer::OnHeartbeat);
    m_heartbeat.start(m_limits.heartbeatInterval);
}

CWebServer::~CWebServer() {
    for (Client& client : m_Clients) {
        client.pSocket->disconnect(this);
        delete client.pSocket;
    }
}

bool CWebServer::Listen(const QHostAddress& address, quint16 port, QString* pError) {
    auto* pGate = new CConnectionGate(m_limits, this);
    if (!pGate->listen(address, port)) {
        *pError = pGate->errorString();
        delete pGate;
        return false;
    }
    m_pGate = pGate;
    bind(pGate);
    return true;
}

std::int64_t CWebServer::UnsentBytes() const {
    std::int64_t n = 0;
    for (const Client& client : m_Clients) {
        n += client.pSocket->bytesToWrite();
    }
    return n;
}

quint16 CWebServer::Port() const {
    return m_pGate != nullptr ? m_pGate->serverPort() : 0;
}

bool CWebServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* pSocket) {
    const QString path = request.url().path();
    const bool bUpgrade = request.value("upgrade").compare("websocket", Qt::CaseInsensitive) == 0 &&
                          request.value("connection").toLower().contains("upgrade");
    if (bUpgrade) {
        if (path != u"/ws" && PathNumber(path, QStringLiteral("/ws/"), Displays()) == 0) {
            return false;
        }
        // From here the WebSocket link keeps its own time.
        if (auto* pGuard = pSocket->findChild<CConnectionGuard*>()) {
            pGuard->Release();
        }
        return true;
    }
    const auto method = request.method();
    if (method != QHttpServerRequest::Method::Get && method != QHttpServerRequest::Method::Head) {
        CConnectionGuard::Reject(pSocket, 405, "Method Not Allowed", "Allow: GET, HEAD");
        pSocket->disconnectFromHost();
        return true;
    }
    const bool bBody = method == QHttpServerRequest::Method::Get;
    QHttpServerResponder responder = makeResponder(request, pSocket);
    if (path == u"/") {
        WriteResponse(responder, bBody, "text/html; charset=utf-8", m_index);
    } else if (PathNumber(path, QStringLiteral("/umd/"), Displays()) > 0) {
        WriteResponse(responder, bBody, "text/html; charset=utf-8", m_umd);
    } else if (path == u"/tally.css") {
        WriteResponse(responder, bBody, "text/css; charset=utf-8", m_css);
    } else if (path == u"/tally.js") {
        WriteResponse(responder, bBody, "text/javascript; charset=utf-8", m_js);
    } else {
        WriteResponse(responder, bBody, "text/plain; charset=utf-8", "404 Not Found\n",
                      Status::NotFound);
    }
    return true;
}

void CWebServer::missingHandler(const QHttpServerRequest& request, QTcpSocket* pSocket) {
    QHttpServerResponder responder = makeResponder(request, pSocket);
    WriteResponse(responder, true, "text/plain; charset=utf-8", "404 Not Found\n",
                  Status::NotFound);
}

void CWebServer::OnNewWebSocket() {
    while (hasPendingWebSocketConnections()) {
        QWebSocket* pSocket = nextPendingWebSocketConnection().release();
        if (pSocket == nullptr) {
            break;
        }
        pSocket->setParent(this);
        // The pages have nothing to say; a large message is refused by closing.
        pSocket->setMaxAllowedIncomingMessageSize(MAX_CLIENT_MESSAGE);
        pSocket->setMaxAllowedIncomingFrameSize(MAX_CLIENT_MESSAGE);
        const QString path = pSocket->requestUrl().path();
        Client client;
        client.pSocket = pSocket;
        client.nOnly = PathNumber(path, QStringLiteral("/ws/"), Displays());
        connect(pSocket, &QWebSocket::disconnected, this, [this, pSocket] { Drop(pSocket); });
        connect(pSocket, &QWebSocket::bytesWritten, this,
                [this, pSocket] { OnBytesWritten(pSocket); });
        m_Clients.push_back(client);
        Send(m_Clients.back(), Snapshot(client));
    }
}

CWebServer::Client* CWebServer::Find(QWebSocket* pSocket) {
    for (Client& client : m_Clients) {
        if (client.pSocket == pSocket) {
            return &client;
        }
    }
    return nullptr;
}

void CWebServer::Drop(QWebSocket* pSocket) {
    // Removed after the loop that may be sending to it (a send can report the close).
    pSocket->disconnect(this);
    QMetaObject::invokeMethod(
        this,
        [this, pSocket] {
            if (std::erase_if(m_Clients,
                              [pSocket](const Client& c) { return c.pSocket == pSocket; }) > 0) {
                pSocket->deleteLater();
            }
        },
        Qt::QueuedConnection);
}

void CWebServer::Send(Client& client, const QString& message) {
    if (client.bBehind) {
        return;
    }
    if (client.pSocket->bytesToWrite() > m_limits.nMaxUnsentBytes) {
        // Not taking what it was sent: it gets the latest state once it has.
        client.bBehind = true;
        client.behindSince = Clock::now();
        return;
    }
    client.pSocket->sendTextMessage(message);
}

void CWebServer::OnBytesWritten(QWebSocket* pSocket) {
    Client* pClient = Find(pSocket);
    if (pClient != nullptr && pClient->bBehind &&
        pSocket->bytesToWrite() <= m_limits.nMaxUnsentBytes / 2) {
        pClient->bBehind = false;
        Send(*pClient, Snapshot(*pClient));
    }
}

std::string CWebServer::LinkJsonNow() const {
    const double down = std::chrono::duration<double>(Clock::now() - m_downSince).count();
    return LinkJson(m_bLive, down);
}

QString CWebServer::Snapshot(const Client& client) const {
    std::string json = "{\"t\":\"all\",\"stale\":\"" + m_strStale +
                       "\",\"count\":" + std::to_string(Displays()) + ",\"link\":" + LinkJsonNow() +
                       ",\"d\":[";
    if (client.nOnly > 0) {
        json += m_Json[client.nOnly - 1];
    } else {
        for (int i = 0; i < Displays(); ++i) {
            json += (i == 0 ? "" : ",") + m_Json[i];
        }
    }
    json += "]}";
    return Text(json);
}

void CWebServer::Publish(const CPublish& publish) {
    if (publish.bLink) {
        m_bLive = publish.bLive;
        m_downSince = publish.downSince;
    }
    std::string all;
    for (const auto& [number, json] : publish.displays) {
        if (number >= 1 && number <= Displays()) {
            m_Json[number - 1] = json;
            all += (all.empty() ? "" : ",") + json;
        }
    }
    const QString link = publish.bLink ? Text(LinkJsonNow()) : QString();
    const QString update = all.empty() ? QString() : Text("{\"t\":\"upd\",\"d\":[" + all + "]}");
    for (Client& client : m_Clients) {
        if (!link.isEmpty()) {
            Send(client, link);
        }
        if (client.nOnly == 0) {
            if (!update.isEmpty()) {
                Send(client, update);
            }
            continue;
        }
        for (const auto& [number, json] : publish.displays) {
            if (number == client.nOnly) {
                Send(client, Text("{\"t\":\"upd\",\"d\":[" + json + "]}"));
            }
        }
    }
}

void CWebServer::OnHeartbeat() {
    const QString beat = QStringLiteral("{\"t\":\"hb\"}");
    const auto now = Clock::now();
    std::vector<QWebSocket*> stuck;
    for (Client& client : m_Clients) {
        if (client.bBehind && now - client.behindSince > m_limits.stuckTimeout) {
            stuck.push_back(client.pSocket);
        } else {
            Send(client, beat);
        }
    }
    for (QWebSocket* pSocket : stuck) {
        Drop(pSocket);
        pSocket->abort();
    }
}

} // namespace web
