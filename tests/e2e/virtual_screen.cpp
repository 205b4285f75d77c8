/*
 * Runs an Xvfb server and turns its framebuffer file into images. Start learns the display number
 * through a pipe the server writes to, then derives the display name and the framebuffer path from
 * it and the directory. Grab depends on that path, and it reads and checks the whole file anew on
 * each call, keeping nothing between calls.
 */
#include "tests/e2e/virtual_screen.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

namespace e2e {

namespace {

// The framebuffer file is an XWD image: a header of big-endian 32-bit fields, the window
// name, a colour map of 12-byte entries, then the pixels.
enum EXwdField {
    // These are indices of 32-bit fields, not byte offsets: field 12 starts at byte 48.
    XWD_HEADER_SIZE = 0,
    XWD_PIXMAP_WIDTH = 4,
    XWD_PIXMAP_HEIGHT = 5,
    XWD_BITS_PER_PIXEL = 11,
    XWD_BYTES_PER_LINE = 12,
    XWD_NCOLORS = 19,
    XWD_FIELDS = 25,
};
constexpr std::size_t XWD_COLOR_SIZE = 12;

// Assembles the value byte by byte, so the result doesn't depend on the machine's byte order: 0,
// 0, 4, 0 gives 1024. The caller must have checked that the data holds the field.
std::uint32_t Field(const std::vector<char>& data, int index) {
    const auto* p = reinterpret_cast<const unsigned char*>(data.data()) + 4 * index;
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           p[3];
}

// Reads the number the server writes to its -displayfd descriptor once it accepts clients.
std::string ReadDisplayNumber(int fd, std::chrono::milliseconds timeout) {
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The number may arrive in pieces, so reading goes on until the newline; the time left is
    // recomputed each round to keep one deadline for the whole wait.
    while (text.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd pfd = {fd, POLLIN, 0};
        if (left.count() <= 0 || poll(&pfd, 1, static_cast<int>(left.count())) <= 0) {
            return std::string();
        }
        char buffer[32];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) {
            return std::string();
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text.substr(0, text.find('\n'));
}

} // namespace

bool CVirtualScreen::Start(const std::string& dir) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        return false;
    }
    // Must come before Start, since the server is told to report on descriptor 3 and has to
    // inherit the pipe's write end.
    m_server.PassDescriptor(fds[1]);
    const bool started =
        m_server.Start({"/usr/bin/Xvfb", "-displayfd", "3", "-screen", "0",
                        std::to_string(WIDTH) + "x" + std::to_string(HEIGHT) + "x24", "-fbdir", dir,
                        "-nolisten", "tcp", "-wr", "-noreset", "-nocursor"},
                       dir + "/xvfb.log");
    // While this process still held the write end, a server that died early would never produce
    // end of file, and the read below would wait out its 15 seconds.
    close(fds[1]);
    const std::string number =
        started ? ReadDisplayNumber(fds[0], std::chrono::seconds(15)) : std::string();
    close(fds[0]);
    if (number.empty()) {
        m_server.Stop();
        return false;
    }
    m_strDisplay = ":" + number;
    m_strFramebuffer = dir + "/Xvfb_screen0";
    return true;
}

QImage CVirtualScreen::Grab() const {
    std::ifstream in(m_strFramebuffer, std::ios::binary);
    const std::vector<char> data((std::istreambuf_iterator<char>(in)),
                                 std::istreambuf_iterator<char>());
    if (data.size() < 4 * XWD_FIELDS) {
        return QImage();
    }
    const std::size_t width = Field(data, XWD_PIXMAP_WIDTH);
    const std::size_t height = Field(data, XWD_PIXMAP_HEIGHT);
    const std::size_t stride = Field(data, XWD_BYTES_PER_LINE);
    // The pixels follow the header and the colour map: a header of 104 bytes with 256 colours puts
    // them at 104 + 256 * 12 = 3176.
    const std::size_t offset =
        Field(data, XWD_HEADER_SIZE) + Field(data, XWD_NCOLORS) * XWD_COLOR_SIZE;
    // Rows may be padded, so the stride can exceed 4 * width. A file too short for all its rows is
    // refused before the view reads past the buffer.
    if (Field(data, XWD_BITS_PER_PIXEL) != 32 || stride < 4 * width ||
        offset + stride * height > data.size()) {
        return QImage();
    }
    // 32-bit pixels in the machine's order, 0x00RRGGBB: the layout of Format_RGB32.
    const QImage view(reinterpret_cast<const uchar*>(data.data() + offset), static_cast<int>(width),
                      static_cast<int>(height), static_cast<qsizetype>(stride),
                      QImage::Format_RGB32);
    // The view only borrows the buffer, which is freed on return, so the caller gets a deep copy.
    return view.copy();
}

} // namespace e2e
