// Router text is 8-bit, in the Windows-1252 code page: one byte, one character. The five
// bytes the code page leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) stand for the control
// characters of the same value, as in Latin-1, so every byte string decodes and encodes back to
// itself. Every place that turns router text into Unicode (the window, the wall, the web page,
// TSL output) reads it here.
#pragma once

#include <array>

// The characters of bytes 0x80-0x9F; the others are Latin-1 (the byte is the code point).
inline constexpr std::array<char16_t, 32> CP1252_HIGH = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, // 0x80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, // 0x88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 0x90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178, // 0x98
};

constexpr char16_t Cp1252ToUnicode(unsigned char byte) {
    return (byte >= 0x80 && byte < 0xA0) ? CP1252_HIGH[byte - 0x80] : char16_t(byte);
}
