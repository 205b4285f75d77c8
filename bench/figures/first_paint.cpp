// tavrin-bench-first-paint FRAMEBUFFER TIMEOUT_MS COMMAND...: starts COMMAND and watches the
// X server's framebuffer file (Xvfb -fbdir, an XWD image) until the first pixel of the name
// panel's pure green text (0x00FF00) appears; prints "first-paint-ms N" (from just before
// the start to that moment), then stops the command (SIGTERM, by its pid) and waits for it.
// The screen must hold no pure green before the command starts. Exit 1 on a timeout.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

std::uint32_t BigEndian(const unsigned char* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           p[3];
}

// True when a 32-bit pixel 0x??00FF00 (pure green) is in the image.
bool HasPureGreen(const unsigned char* data, std::size_t size) {
    if (size < 100) {
        return false;
    }
    // XWD header: header size (field 0), colour-map entries (field 19, 12 bytes each).
    const std::size_t offset = BigEndian(data) + BigEndian(data + 4 * 19) * 12;
    for (std::size_t at = offset; at + 4 <= size; at += 4) {
        std::uint32_t pixel;
        std::memcpy(&pixel, data + at, 4);
        if ((pixel & 0x00FFFFFF) == 0x0000FF00) {
            return true;
        }
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: tavrin-bench-first-paint FRAMEBUFFER TIMEOUT_MS COMMAND...\n");
        return 2;
    }
    const int fd = open(argv[1], O_RDONLY);
    struct stat st = {};
    if (fd < 0 || fstat(fd, &st) != 0) {
        std::perror("tavrin-bench-first-paint: framebuffer");
        return 2;
    }
    const auto size = static_cast<std::size_t>(st.st_size);
    void* map = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) {
        std::perror("tavrin-bench-first-paint: mmap");
        return 2;
    }
    const auto* data = static_cast<const unsigned char*>(map);
    if (HasPureGreen(data, size)) {
        std::fprintf(stderr, "tavrin-bench-first-paint: the screen already shows pure green\n");
        return 2;
    }
    const Clock::time_point start = Clock::now();
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[3], nullptr, nullptr, argv + 3, environ) != 0) {
        std::perror("tavrin-bench-first-paint: spawn");
        return 2;
    }
    const Clock::time_point deadline = start + std::chrono::milliseconds(std::atoi(argv[2]));
    int rc = 1;
    while (Clock::now() < deadline) {
        if (HasPureGreen(data, size)) {
            const double ms =
                std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            std::printf("first-paint-ms %.1f\n", ms);
            rc = 0;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    return rc;
}
