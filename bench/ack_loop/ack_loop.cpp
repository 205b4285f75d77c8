// tavrin-bench-ackloop PORT [ID]: the display's answering rules and nothing else, as the
// baseline for the gateway's --live-flood figures. Connects to 127.0.0.1:PORT, requests the
// image on the first CMD_PRIMARY_OK and acknowledges every frame except 0x20 and 0x23-0x26,
// until the gateway closes the connection.
#include <arpa/inet.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "link/frame.h"
#include "link/protocol.h"

namespace {

bool Unanswered(std::uint8_t command) {
    return command == CMD_HEARTBEAT || (command >= CMD_UNNAMED_23 && command <= CMD_IMAGE_REQUEST);
}

void SendAll(int fd, const std::uint8_t* bytes, std::size_t n) {
    ::send(fd, bytes, n, MSG_NOSIGNAL);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: tavrin-bench-ackloop PORT [ID]\n");
        return 2;
    }
    const int port = std::atoi(argv[1]);
    const int id = argc > 2 ? std::atoi(argv[2]) : 1;
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        std::perror("tavrin-bench-ackloop: connect");
        return 1;
    }
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);

    std::vector<std::uint8_t> pending;
    bool bRequested = false;
    long frames = 0;
    std::uint8_t buffer[4096];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        pending.insert(pending.end(), buffer, buffer + n);
        std::size_t at = 0;
        while (pending.size() - at >= 2) {
            const std::size_t size = static_cast<std::size_t>(ReadU16(&pending[at])) + 2;
            if (pending.size() - at < size)
                break;
            const std::uint8_t* frame = &pending[at];
            at += size;
            ++frames;
            if (size < FRAME_HEADER_SIZE || size > FRAME_MAX_SIZE || Unanswered(frame[OFF_COMMAND]))
                continue;
            // One send per frame, as the display does.
            std::uint8_t out[ACK_SIZE];
            BuildAck(out, id);
            SendAll(fd, out, ACK_SIZE);
            if (frame[OFF_COMMAND] == CMD_PRIMARY_OK && !bRequested) {
                bRequested = true;
                BuildImageRequest(out, id);
                SendAll(fd, out, IMAGE_REQUEST_SIZE);
            }
        }
        pending.erase(pending.begin(), pending.begin() + static_cast<long>(at));
    }
    ::close(fd);
    std::printf("ack-loop: frames=%ld\n", frames);
    return 0;
}
