#include "web/qr_svg.h"

#include <qrencode.h>

#include <memory>

namespace web {

std::string QrSvg(std::string_view text) {
    if (text.empty() || text.size() > QR_MAX_TEXT) {
        return {};
    }
    const std::string z(text);
    // Medium correction survives a screen's glare and a slightly blurred phone camera; 8-bit
    // mode keeps the address byte-exact (case matters in a path).
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> pCode(
        QRcode_encodeString8bit(z.c_str(), 0, QR_ECLEVEL_M), &QRcode_free);
    if (!pCode || pCode->width <= 0) {
        return {};
    }
    const int width = pCode->width;
    const int side = width + 2 * QR_QUIET_MODULES;
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " +
                      std::to_string(side) + " " + std::to_string(side) +
                      "\" shape-rendering=\"crispEdges\"><rect width=\"" + std::to_string(side) +
                      "\" height=\"" + std::to_string(side) + "\" fill=\"#fff\"/><path d=\"";
    // One run of dark modules per row segment: "M x y h n v1 h -n z".
    for (int y = 0; y < width; ++y) {
        const unsigned char* row = pCode->data + static_cast<std::size_t>(y) * width;
        for (int x = 0; x < width;) {
            if ((row[x] & 1) == 0) {
                ++x;
                continue;
            }
            int run = 1;
            while (x + run < width && (row[x + run] & 1) != 0) {
                ++run;
            }
            svg += "M" + std::to_string(x + QR_QUIET_MODULES) + " " +
                   std::to_string(y + QR_QUIET_MODULES) + "h" + std::to_string(run) + "v1h-" +
                   std::to_string(run) + "z";
            x += run;
        }
    }
    svg += "\" fill=\"#000\"/></svg>\n";
    return svg;
}

} // namespace web
