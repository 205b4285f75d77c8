// The door of the web server: a TCP server that caps the open connections, and a guard on
// each connection that answers what the HTTP parser behind it should never have to hold:
// request heads larger than MAX_HEADER_BYTES (431), methods other than GET and HEAD (405),
// heads that do not arrive in time (408), and idle connections (closed).
#pragma once

#include <QByteArray>
#include <QObject>
#include <QTcpServer>
#include <QTimer>
#include <memory>

#include "web/web_constants.h"

class QTcpSocket;

namespace web {

class CConnectionGate : public QTcpServer {
    Q_OBJECT
public:
    explicit CConnectionGate(const CWebLimits& limits, QObject* pParent = nullptr);
    int OpenConnections() const { return *m_pOpen; }

protected:
    void incomingConnection(qintptr fd) override;

private:
    CWebLimits m_limits;
    std::shared_ptr<int> m_pOpen;
};

class CConnectionGuard : public QObject {
    Q_OBJECT
public:
    CConnectionGuard(QTcpSocket* pSocket, const CWebLimits& limits, std::shared_ptr<int> pOpen);
    ~CConnectionGuard() override;
    // The connection became a WebSocket link: its timeouts end here (the link has its own).
    void Release();
    // Answers status with a short text and closes the connection.
    static void Reject(QTcpSocket* pSocket, int status, const char* pszReason,
                       const char* pszExtraHeader = nullptr);

private:
    void OnReadyRead();
    void OnTimeout();
    // Steps through one received byte of a request head; false once it has rejected.
    bool Step(char c);
    void StartHead();

    QTcpSocket* m_pSocket;
    CWebLimits m_limits;
    std::shared_ptr<int> m_pOpen;
    QTimer m_timer;
    bool m_bInHead = false; // a request head has begun and has not ended
    bool m_bReleased = false;
    int m_nHeadBytes = 0;
    int m_nLineChars = 0; // characters of the current line, CR not counted
    int m_nLines = 0;
    QByteArray m_method;
    bool m_bMethodDone = false;
};

} // namespace web
