// N WebSocket clients of the display's pages, each following every display (/ws), for the
// throughput figure with every output watching: it prints "ready" once all are connected and
// "messages=<n>" for every second, and runs until it is ended.
#include <QCoreApplication>
#include <QTimer>
#include <QWebSocket>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: tavrin-bench-ws-clients URL COUNT\n");
        return 2;
    }
    const QUrl url(QString::fromLocal8Bit(argv[1]));
    const int count = std::atoi(argv[2]);
    std::vector<std::unique_ptr<QWebSocket>> clients;
    int connected = 0;
    long long messages = 0;
    for (int i = 0; i < count; ++i) {
        auto client = std::make_unique<QWebSocket>();
        QObject::connect(client.get(), &QWebSocket::connected, [&] {
            if (++connected == count) {
                std::printf("ready\n");
                std::fflush(stdout);
            }
        });
        QObject::connect(client.get(), &QWebSocket::textMessageReceived,
                         [&](const QString&) { ++messages; });
        client->open(url);
        clients.push_back(std::move(client));
    }
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        std::printf("messages=%lld connected=%d\n", messages, connected);
        std::fflush(stdout);
    });
    tick.start(1000);
    return app.exec();
}
