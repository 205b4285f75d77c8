// Text a person writes into the settings file (labels of displays and tiles) is UTF-8, as
// every editor of this system writes it; a value that is not valid UTF-8 is taken as
// Windows-1252, byte by byte, like router text. Read once, it is kept as UTF-8 and shown the
// same on the window, the wall, the web pages and TSL output.
#pragma once

#include <string>
#include <string_view>

bool IsUtf8(std::string_view bytes);
// Appends code point c (below U+10000) as UTF-8.
void AppendUtf8(std::string& out, char32_t c);
// Each byte its Windows-1252 character, as UTF-8.
std::string Cp1252ToUtf8(std::string_view bytes);
// The text as UTF-8: itself when valid UTF-8, else read as Windows-1252.
std::string PersonText(std::string_view bytes);
