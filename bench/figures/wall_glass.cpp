// tavrin-bench-wall-glass FRAMEBUFFER WIDTH HEIGHT TILES COLUMNS SECONDS: watches the X
// server's framebuffer file (Xvfb -fbdir, an XWD image) where a full-screen wall of TILES
// tiles in COLUMNS columns covers a WIDTH x HEIGHT screen, for SECONDS. Each time every
// tile's red mark has come to show the same state, prints "state V t_us=T": V is 3 when all
// are lit, 0 when all are unlit; T is the moment it was seen on the monotonic clock, the
// clock of the gateway's "flip:" lines.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "wall/tile_layout.h"

namespace {

using Clock = std::chrono::steady_clock;

std::uint32_t BigEndian(const unsigned char* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           p[3];
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 7) {
        std::fprintf(
            stderr,
            "usage: tavrin-bench-wall-glass FRAMEBUFFER WIDTH HEIGHT TILES COLUMNS SECONDS\n");
        return 2;
    }
    const int fd = open(argv[1], O_RDONLY);
    struct stat st = {};
    if (fd < 0 || fstat(fd, &st) != 0) {
        std::perror("tavrin-bench-wall-glass: framebuffer");
        return 2;
    }
    const auto size = static_cast<std::size_t>(st.st_size);
    void* map = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED || size < 100) {
        std::perror("tavrin-bench-wall-glass: mmap");
        return 2;
    }
    const auto* data = static_cast<const unsigned char*>(map);
    // XWD header: header size (field 0), bytes per line (field 12), colour-map entries
    // (field 19, 12 bytes each); the pixels follow, 32 bits each.
    const std::size_t offset = BigEndian(data) + BigEndian(data + 4 * 19) * 12;
    const std::size_t stride = BigEndian(data + 4 * 12);
    const CRect client{0, 0, std::atoi(argv[2]), std::atoi(argv[3])};
    const int tiles = std::atoi(argv[4]);
    const WallGrid grid = WallGridFor(tiles, std::atoi(argv[5]));
    std::vector<std::size_t> at;
    for (int i = 0; i < tiles; ++i) {
        const CRect r = TilePartsFor(WallTileRect(grid, client, i)).rcRedMark;
        const std::size_t pos = offset + static_cast<std::size_t>((r.top + r.bottom) / 2) * stride +
                                static_cast<std::size_t>((r.left + r.right) / 2) * 4;
        if (pos + 4 > size) {
            std::fprintf(stderr, "tavrin-bench-wall-glass: tile %d is off the screen\n", i);
            return 2;
        }
        at.push_back(pos);
    }
    const Clock::time_point end = Clock::now() + std::chrono::seconds(std::atoi(argv[6]));
    int last = -1;
    while (Clock::now() < end) {
        int lit = 0;
        int unlit = 0;
        for (std::size_t pos : at) {
            std::uint32_t pixel;
            std::memcpy(&pixel, data + pos, 4);
            pixel &= 0x00FFFFFF;
            lit += pixel == 0x00FF0000;   // pure red (X's 0xRRGGBB)
            unlit += pixel == 0x00303030; // the unlit mark
        }
        const int state = lit == tiles ? 3 : unlit == tiles ? 0 : -1;
        if (state >= 0 && state != last) {
            const auto t = std::chrono::duration_cast<std::chrono::microseconds>(
                               Clock::now().time_since_epoch())
                               .count();
            std::printf("state %d t_us=%lld\n", state, static_cast<long long>(t));
            std::fflush(stdout);
            last = state;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return 0;
}
