// QR codes of the display pages' addresses, as SVG images the list page shows, so that a camera
// operator opens their display's page by scanning it from the engineer's screen.
#pragma once

#include <string>
#include <string_view>

namespace web {

// Longest text a code is made for: an address of the pages is far shorter, and the bound keeps
// the image small (at most version 10 at the medium correction level, 57 modules a side).
inline constexpr std::size_t QR_MAX_TEXT = 150;
// Blank modules around the code, as the readers expect.
inline constexpr int QR_QUIET_MODULES = 4;

// The code of text as an SVG image: one path of the dark modules on a white square, scaled
// freely by the page. Empty when text is empty, longer than QR_MAX_TEXT or cannot be encoded.
std::string QrSvg(std::string_view text);

} // namespace web
