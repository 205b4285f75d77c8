#include "outputs/tsl_text.h"

#include <array>

namespace {

// Bytes 0x80-0x9F of Windows-1252.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// ASCII stand-ins for bytes 0x80-0xFF: letters without their accent, quotes and dashes as
// their plain forms, '?' where nothing fits.
constexpr std::string_view kAsciiFold80 = "E?,f\".++^%S<O?Z?"
                                          "?''\"\"*--~Ts>o?zY"                // 0x80-0x9F
                                          " !cL?Y|S\"ca<--R-o?23'uP.,1o>????" // 0xA0-0xBF
                                          "AAAAAAACEEEEIIIIDNOOOOOxOUUUUYTs"  // 0xC0-0xDF
                                          "aaaaaaaceeeeiiiidnooooo/ouuuuyty"; // 0xE0-0xFF

static_assert(kAsciiFold80.size() == 128);

bool IsControl(unsigned char byte) {
    return byte < 0x20 || byte == 0x7F;
}

} // namespace

char16_t Cp1252ToUnicode(unsigned char byte) {
    if (byte >= 0x80 && byte < 0xA0) {
        return kCp1252High[byte - 0x80];
    }
    return byte;
}

std::string TslAsciiText(std::string_view bytes, std::size_t width) {
    std::string text;
    text.reserve(width > 0 ? width : bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (IsControl(byte)) {
            text += ' ';
        } else if (byte >= 0x80) {
            text += kAsciiFold80[byte - 0x80];
        } else {
            text += c;
        }
    }
    if (width > 0) {
        text.resize(width, ' ');
    }
    return text;
}

bool IsAsciiText(std::string_view bytes) {
    for (const char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return false;
        }
    }
    return true;
}

std::u16string Cp1252ToUtf16(std::string_view bytes) {
    std::u16string text;
    text.reserve(bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        text += IsControl(byte) ? u' ' : Cp1252ToUnicode(byte);
    }
    return text;
}
