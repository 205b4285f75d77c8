// Router text (8-bit, Windows-1252) as the TSL protocols carry it: 3.1 and 4.0 allow printable
// ASCII only, 5.0 allows ASCII or UTF-16LE.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "image/router_text.h"

// The text in printable ASCII: control characters become spaces, accented Latin letters lose
// their accent, anything else without an ASCII form becomes '?'. With width > 0 the result is
// cut or padded with spaces to exactly width characters.
std::string TslAsciiText(std::string_view bytes, std::size_t width = 0);
// True when every byte is ASCII (below 0x80), so 5.0 can send the text as 8-bit characters.
bool IsAsciiText(std::string_view bytes);
// The text as UTF-16 code units, control characters as spaces.
std::u16string Cp1252ToUtf16(std::string_view bytes);
