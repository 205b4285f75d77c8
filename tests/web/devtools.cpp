/*
 * Drives a headless Chromium for the web tests over the DevTools protocol. Start() launches the
 * browser, takes the socket address from its output and connects; Open() then makes a tab and
 * returns the session that Eval(), WaitTrue() and Screenshot() need. They all go through Call(),
 * which sends one command and runs the Qt event loop until the reply with its id arrives. One
 * awaited id and one stored reply are shared, so only one command can be under way at a time.
 */
#include "tests/web/devtools.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QWebSocket>
#include <thread>

namespace webtest {

namespace {

// Waits while Qt events go on being handled, which the socket needs to connect and receive. The
// short sleep keeps the loop from using a full core.
void Spin(std::chrono::milliseconds ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms.count()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace

CBrowser::CBrowser() = default;

CBrowser::~CBrowser() {
    Stop();
}

// False if the process does not start, does not announce its address within 60 seconds, or the
// socket is not connected after 15 more. Stop() cleans up in each case.
bool CBrowser::Start(const std::string& dir) {
    // Debugging port 0 lets the browser pick a free one, so the address is known only from the
    // line it prints.
    const std::vector<std::string> argv = {
        "/usr/bin/chromium", "--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run",
        "--no-default-browser-check", "--disable-extensions", "--disable-background-networking",
        "--disable-component-update", "--disable-sync",
        // Pages in background tabs keep their timers and sockets going.
        "--disable-background-timer-throttling", "--disable-renderer-backgrounding",
        "--disable-backgrounding-occluded-windows", "--user-data-dir=" + dir + "/profile",
        "--remote-debugging-address=127.0.0.1", "--remote-debugging-port=0", "about:blank"};
    if (!m_process.Start(argv, dir + "/chromium.log")) {
        return false;
    }
    const std::string marker = "DevTools listening on ";
    if (!m_process.WaitForOutput(marker, std::chrono::seconds(60))) {
        return false;
    }
    const std::string out = m_process.Output();
    const auto at = out.find(marker) + marker.size();
    const std::string url = out.substr(at, out.find('\n', at) - at);
    m_pSocket = std::make_unique<QWebSocket>();
    // A screenshot arrives as a single message of base64 text, a third larger than the image
    // itself.
    m_pSocket->setMaxAllowedIncomingMessageSize(256 * 1024 * 1024);
    m_pSocket->setMaxAllowedIncomingFrameSize(256 * 1024 * 1024);
    QObject::connect(
        m_pSocket.get(), &QWebSocket::textMessageReceived, [this](const QString& text) {
            const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
            // Events carry no id and read as 0, which is also m_nAwaited while nothing is awaited;
            // the second condition keeps them from being taken for a reply.
            if (message.value("id").toInt() == m_nAwaited && m_nAwaited != 0) {
                m_reply = message;
                m_nAwaited = 0;
            }
        });
    m_pSocket->open(QUrl(QString::fromStdString(url)));
    QElapsedTimer timer;
    timer.start();
    while (m_pSocket->state() != QAbstractSocket::ConnectedState && timer.elapsed() < 15000) {
        Spin(std::chrono::milliseconds(10));
    }
    return m_pSocket->state() == QAbstractSocket::ConnectedState;
}

// Can be called again or after a failed Start(). abort() drops the connection without waiting for
// a closing handshake.
void CBrowser::Stop() {
    if (m_pSocket) {
        m_pSocket->abort();
        m_pSocket.reset();
    }
    m_process.Stop(std::chrono::milliseconds(5000));
}

// Returns the "result" object. No connection, a timeout and an error reply all give an empty one,
// so callers test for the field they need.
QJsonObject CBrowser::Call(const QString& method, const QJsonObject& params, const QString& session,
                           std::chrono::milliseconds timeout) {
    if (!m_pSocket || m_pSocket->state() != QAbstractSocket::ConnectedState) {
        return {};
    }
    const int id = m_nNextId++;
    QJsonObject command{{"id", id}, {"method", method}, {"params", params}};
    if (!session.isEmpty()) {
        command.insert("sessionId", session);
    }
    // Cleared so that a timeout cannot return the reply to the command before.
    m_reply = QJsonObject();
    m_nAwaited = id;
    m_pSocket->sendTextMessage(
        QString::fromUtf8(QJsonDocument(command).toJson(QJsonDocument::Compact)));
    QElapsedTimer timer;
    timer.start();
    while (m_nAwaited == id && timer.elapsed() < timeout.count()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (m_nAwaited == id) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // After a timeout this makes a late reply count as unasked for.
    m_nAwaited = 0;
    return m_reply.value("result").toObject();
}

// Returns the session id, or an empty string if the tab could not be made or attached. It does not
// wait for the page to load; use WaitTrue() for that.
QString CBrowser::Open(const QString& url, int width, int height) {
    const QJsonObject target = Call("Target.createTarget", {{"url", "about:blank"}});
    const QString targetId = target.value("targetId").toString();
    if (targetId.isEmpty()) {
        return {};
    }
    const QJsonObject attached =
        Call("Target.attachToTarget", {{"targetId", targetId}, {"flatten", true}});
    const QString session = attached.value("sessionId").toString();
    if (session.isEmpty()) {
        return {};
    }
    // Set before navigating, so the page is laid out at this size from the start.
    Call("Emulation.setDeviceMetricsOverride",
         {{"width", width}, {"height", height}, {"deviceScaleFactor", 1}, {"mobile", false}},
         session);
    Call("Page.enable", {}, session);
    Call("Page.navigate", {{"url", url}}, session);
    return session;
}

// returnByValue asks for the value itself instead of a handle to an object in the page. A failed
// call gives an undefined value.
QJsonValue CBrowser::Eval(const QString& session, const QString& expression) {
    const QJsonObject result =
        Call("Runtime.evaluate", {{"expression", expression}, {"returnByValue", true}}, session);
    return result.value("result").toObject().value("value");
}

// The expression must yield a real boolean, as toBool() turns 1 or a string into false. It is
// evaluated at least once, and the time is checked only between evaluations.
bool CBrowser::WaitTrue(const QString& session, const QString& expression,
                        std::chrono::milliseconds timeout) {
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        if (Eval(session, expression).toBool()) {
            return true;
        }
        if (timer.elapsed() >= timeout.count()) {
            return false;
        }
        Spin(std::chrono::milliseconds(20));
    }
}

bool CBrowser::Screenshot(const QString& session, const std::string& path) {
    const QJsonObject shot = Call("Page.captureScreenshot", {{"format", "png"}}, session);
    const QByteArray png = QByteArray::fromBase64(shot.value("data").toString().toLatin1());
    QFile file(QString::fromStdString(path));
    // An empty image is caught before the file is opened, so a failed capture leaves no empty file
    // behind.
    if (png.isEmpty() || !file.open(QIODevice::WriteOnly)) {
        return false;
    }
    return file.write(png) == png.size();
}

} // namespace webtest
