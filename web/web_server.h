// The web pages' server: Qt's HTTP server behind a connection gate, the pages compiled in as
// resources, and WebSocket links that push each display's state. It lives on its own thread
// (see CWebPages), so that no request, however slow or large, delays the router link or the
// window; the window's thread hands it the changed displays at most once per frame interval.
#pragma once

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QHostAddress>
#include <QTimer>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "web/web_constants.h"

class QWebSocket;

namespace web {

class CConnectionGate;

// What the window's thread hands over: displays that changed (number and JSON state) and,
// when it changed, the link's liveness.
struct CPublish {
    std::vector<std::pair<int, std::string>> displays;
    bool bLink = false;
    bool bLive = false;
    std::chrono::steady_clock::time_point downSince;
};

class CWebServer : public QAbstractHttpServer {
    Q_OBJECT
public:
    // nDisplays displays numbered from 1, each with its first state; stale is the
    // [Display] StaleTally word the pages follow.
    CWebServer(std::vector<std::string> initial, std::string stale,
               const CWebLimits& limits = CWebLimits(), QObject* pParent = nullptr);
    ~CWebServer() override;

    // Listens on address:port (port 0: any free port); false with the reason.
    bool Listen(const QHostAddress& address, quint16 port, QString* pError);
    quint16 Port() const;
    void Publish(const CPublish& publish);
    int Clients() const { return static_cast<int>(m_Clients.size()); }
    // Bytes queued for the WebSocket clients and not yet sent, all together.
    std::int64_t UnsentBytes() const;

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* pSocket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* pSocket) override;

private:
    struct Client {
        QWebSocket* pSocket = nullptr;
        int nOnly = 0; // 0: every display; otherwise this one
        bool bBehind = false;
        std::chrono::steady_clock::time_point behindSince;
    };

    void OnNewWebSocket();
    void OnHeartbeat();
    void OnBytesWritten(QWebSocket* pSocket);
    void Drop(QWebSocket* pSocket);
    Client* Find(QWebSocket* pSocket);
    // Sends msg unless the client is too far behind (then it is marked and caught up later).
    void Send(Client& client, const QString& message);
    QString Snapshot(const Client& client) const;
    std::string LinkJsonNow() const;
    int Displays() const { return static_cast<int>(m_Json.size()); }

    CWebLimits m_limits;
    CConnectionGate* m_pGate = nullptr;
    std::vector<std::string> m_Json; // each display's latest state
    std::string m_strStale;
    bool m_bLive = false;
    std::chrono::steady_clock::time_point m_downSince;
    std::vector<Client> m_Clients;
    QTimer m_heartbeat;
    QByteArray m_index, m_umd, m_css, m_js;
};

// A positive display number from the text after a path's prefix ("/umd/12" -> 12); 0 when the
// rest is not exactly a number from 1 to max.
int PathNumber(const QString& path, const QString& prefix, int max);

} // namespace web
