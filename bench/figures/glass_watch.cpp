// tavrin-bench-glass-watch FRAMEBUFFER SECONDS: watches the X server's framebuffer file (Xvfb
// -fbdir, an XWD image) for the wire-to-glass figure. Waits (up to 30 s) for the left lamp's
// pure red (0xFF0000) to appear, takes the middle of the red area as the lamp, then for
// SECONDS prints "glass T RRGGBB" each time that pixel changes, T the monotonic clock in
// microseconds (the clock of tavrin-gateway's --stamp-demo lines). The pixel is read every
// 50 microseconds, so a change is seen at most that late.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

std::uint32_t BigEndian(const unsigned char* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           p[3];
}

struct Framebuffer {
    const unsigned char* data = nullptr;
    std::size_t size = 0;
    std::size_t offset = 0; // first pixel
    std::uint32_t width = 0, height = 0, bytesPerLine = 0;

    std::uint32_t Pixel(std::uint32_t x, std::uint32_t y) const {
        std::uint32_t pixel;
        std::memcpy(&pixel, data + offset + std::size_t{y} * bytesPerLine + 4 * x, 4);
        return pixel & 0x00FFFFFF;
    }
};

long long NowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch())
        .count();
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: tavrin-bench-glass-watch FRAMEBUFFER SECONDS\n");
        return 2;
    }
    const int fd = open(argv[1], O_RDONLY);
    struct stat st = {};
    if (fd < 0 || fstat(fd, &st) != 0) {
        std::perror("tavrin-bench-glass-watch: framebuffer");
        return 2;
    }
    Framebuffer fb;
    fb.size = static_cast<std::size_t>(st.st_size);
    void* map = mmap(nullptr, fb.size, PROT_READ, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED || fb.size < 100) {
        std::perror("tavrin-bench-glass-watch: mmap");
        return 2;
    }
    fb.data = static_cast<const unsigned char*>(map);
    // XWD header fields: 0 header size, 4/5 width/height, 12 bytes per line, 19 colours.
    fb.offset = BigEndian(fb.data) + BigEndian(fb.data + 4 * 19) * 12;
    fb.width = BigEndian(fb.data + 4 * 4);
    fb.height = BigEndian(fb.data + 4 * 5);
    fb.bytesPerLine = BigEndian(fb.data + 4 * 12);
    if (fb.offset + std::size_t{fb.height} * fb.bytesPerLine > fb.size) {
        std::fprintf(stderr, "tavrin-bench-glass-watch: not a 32-bit XWD framebuffer\n");
        return 2;
    }

    // The lamp: the bounding box of the pure red, once it shows and the window has settled
    // (the same box a second apart).
    std::uint32_t left = 0, top = 0, right = 0, bottom = 0;
    std::uint32_t seen[4] = {};
    bool found = false;
    const Clock::time_point giveUp = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < giveUp) {
        found = false;
        left = top = UINT32_MAX;
        right = bottom = 0;
        for (std::uint32_t y = 0; y < fb.height; ++y) {
            for (std::uint32_t x = 0; x < fb.width; ++x) {
                if (fb.Pixel(x, y) == 0xFF0000) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                    found = true;
                }
            }
        }
        if (found && seen[0] == left && seen[1] == top && seen[2] == right && seen[3] == bottom) {
            break;
        }
        if (found) {
            seen[0] = left;
            seen[1] = top;
            seen[2] = right;
            seen[3] = bottom;
            std::this_thread::sleep_for(std::chrono::seconds(1));
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    if (!found) {
        std::fprintf(stderr, "tavrin-bench-glass-watch: no red lamp within 30 s\n");
        return 1;
    }
    const std::uint32_t x = (left + right) / 2;
    const std::uint32_t y = (top + bottom) / 2;
    std::printf("lamp %u %u %ux%u\n", x, y, right - left + 1, bottom - top + 1);

    std::uint32_t last = fb.Pixel(x, y);
    const Clock::time_point end = Clock::now() + std::chrono::seconds(std::atoi(argv[2]));
    while (Clock::now() < end) {
        const std::uint32_t pixel = fb.Pixel(x, y);
        if (pixel != last) {
            std::printf("glass %lld %06X\n", NowUs(), pixel);
            last = pixel;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    std::fflush(stdout);
    return 0;
}
