// Headless Chromium driven over its DevTools protocol: started with a private profile and a
// DevTools port chosen by the browser (read from its output), pages opened as targets, script
// evaluated in them, screenshots taken. Everything on 127.0.0.1.
#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <chrono>
#include <memory>
#include <string>

#include "tests/e2e/child_process.h"

class QWebSocket;

namespace webtest {

class CBrowser {
public:
    CBrowser();
    ~CBrowser();
    // Starts the browser with its files in dir; false when it does not offer DevTools.
    bool Start(const std::string& dir);
    void Stop();
    bool Running() { return m_process.Running(); }

    // Opens url in a new tab of width x height pixels; the page's session id, or empty.
    QString Open(const QString& url, int width = 400, int height = 700);
    // Evaluates a script expression in the page; its value (undefined: a null value).
    QJsonValue Eval(const QString& session, const QString& expression);
    // Polls expression until it is true or the timeout passes.
    bool WaitTrue(const QString& session, const QString& expression,
                  std::chrono::milliseconds timeout);
    // A PNG of what the page shows.
    bool Screenshot(const QString& session, const std::string& path);

    // Sends a DevTools command and waits for its answer; an empty object on a timeout or
    // error.
    QJsonObject Call(const QString& method, const QJsonObject& params,
                     const QString& session = QString(),
                     std::chrono::milliseconds timeout = std::chrono::milliseconds(15000));

private:
    e2e::CChildProcess m_process;
    std::unique_ptr<QWebSocket> m_pSocket;
    int m_nNextId = 1;
    QJsonObject m_reply;
    int m_nAwaited = 0;
};

} // namespace webtest
