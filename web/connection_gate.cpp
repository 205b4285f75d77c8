#include "web/connection_gate.h"

#include <QTcpSocket>

namespace web {

CConnectionGate::CConnectionGate(const CWebLimits& limits, QObject* pParent)
    : QTcpServer(pParent), m_limits(limits), m_pOpen(std::make_shared<int>(0)) {}

void CConnectionGate::incomingConnection(qintptr fd) {
    auto* pSocket = new QTcpSocket(this);
    if (!pSocket->setSocketDescriptor(fd)) {
        delete pSocket;
        return;
    }
    if (*m_pOpen >= m_limits.nMaxConnections) {
        // Answered at once and forgotten: a flood of connections holds nothing here.
        CConnectionGuard::Reject(pSocket, 503, "Service Unavailable");
        pSocket->abort();
        pSocket->deleteLater();
        return;
    }
    // The guard sees each read before the HTTP parser does: its slot is connected first.
    new CConnectionGuard(pSocket, m_limits, m_pOpen);
    addPendingConnection(pSocket);
}

CConnectionGuard::CConnectionGuard(QTcpSocket* pSocket, const CWebLimits& limits,
                                   std::shared_ptr<int> pOpen)
    : QObject(pSocket), m_pSocket(pSocket), m_limits(limits), m_pOpen(std::move(pOpen)) {
    ++*m_pOpen;
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &CConnectionGuard::OnTimeout);
    connect(pSocket, &QTcpSocket::readyRead, this, &CConnectionGuard::OnReadyRead);
    // A connection that sends nothing counts as a head that does not arrive.
    m_timer.start(m_limits.headerTimeout);
}

CConnectionGuard::~CConnectionGuard() {
    --*m_pOpen;
}

void CConnectionGuard::Release() {
    m_bReleased = true;
    m_timer.stop();
}

void CConnectionGuard::Reject(QTcpSocket* pSocket, int status, const char* pszReason,
                              const char* pszExtraHeader) {
    // Nothing more of this connection reaches the parser.
    pSocket->disconnect(pSocket, &QTcpSocket::readyRead, nullptr, nullptr);
    pSocket->readAll();
    const QByteArray body = QByteArray::number(status) + ' ' + pszReason + '\n';
    QByteArray response = "HTTP/1.1 " + QByteArray::number(status) + ' ' + pszReason +
                          "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
                          QByteArray::number(body.size()) + "\r\nConnection: close\r\n";
    if (pszExtraHeader != nullptr) {
        response += QByteArray(pszExtraHeader) + "\r\n";
    }
    response += "\r\n" + body;
    pSocket->write(response);
    pSocket->flush();
}

void CConnectionGuard::StartHead() {
    m_bInHead = true;
    m_nHeadBytes = 0;
    m_nLineChars = 0;
    m_nLines = 0;
    m_method.clear();
    m_bMethodDone = false;
    m_timer.start(m_limits.headerTimeout);
}

bool CConnectionGuard::Step(char c) {
    if (!m_bInHead) {
        // Blank lines before a request are tolerated.
        if (c == '\r' || c == '\n') {
            return true;
        }
        StartHead();
    }
    if (++m_nHeadBytes > m_limits.nMaxHeaderBytes) {
        Reject(m_pSocket, 431, "Request Header Fields Too Large");
        return false;
    }
    if (!m_bMethodDone) {
        if (c == ' ') {
            m_bMethodDone = true;
            if (m_method != "GET" && m_method != "HEAD") {
                Reject(m_pSocket, 405, "Method Not Allowed", "Allow: GET, HEAD");
                return false;
            }
        } else if (m_method.size() < 16) {
            m_method += c;
        }
    }
    if (c == '\r') {
        return true;
    }
    if (c != '\n') {
        ++m_nLineChars;
        return true;
    }
    // An empty line after the request line ends the head.
    if (m_nLineChars == 0 && m_nLines > 0) {
        m_bInHead = false;
        m_timer.start(m_limits.idleTimeout);
    }
    ++m_nLines;
    m_nLineChars = 0;
    return true;
}

void CConnectionGuard::OnReadyRead() {
    if (m_bReleased) {
        return;
    }
    const QByteArray data = m_pSocket->peek(m_pSocket->bytesAvailable());
    for (const char c : data) {
        if (!Step(c)) {
            m_bReleased = true;
            // A client that does not take the answer loses the connection.
            m_timer.start(m_limits.closeGrace);
            m_pSocket->disconnectFromHost();
            return;
        }
    }
}

void CConnectionGuard::OnTimeout() {
    if (m_bReleased) {
        m_pSocket->abort();
        return;
    }
    if (m_bInHead || m_nLines == 0) {
        Reject(m_pSocket, 408, "Request Timeout");
        m_bReleased = true;
        m_timer.start(m_limits.closeGrace);
        m_pSocket->disconnectFromHost();
        return;
    }
    // Idle: closed, and dropped when the close cannot complete.
    m_bReleased = true;
    m_timer.start(m_limits.closeGrace);
    m_pSocket->disconnectFromHost();
}

} // namespace web
