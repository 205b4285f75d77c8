/*
 * Prepares router text for the wire: IsAsciiText decides whether 8-bit text will do, TslAsciiText
 * folds to printable ASCII and Cp1252ToUtf16 keeps the accents. Both conversions give one
 * character per input byte, which lets the 5.0 packer work out lengths beforehand.
 */
#include "outputs/tsl_text.h"

#include <array>

namespace {

// ASCII stand-ins for bytes 0x80-0xFF: letters without their accent, quotes and dashes as
// their plain forms, '?' where nothing fits.
constexpr std::string_view kAsciiFold80 = "E?,f\".++^%S<O?Z?"
                                          "?''\"\"*--~Ts>o?zY"                // 0x80-0x9F
                                          " !cL?Y|S\"ca<--R-o?23'uP.,1o>????" // 0xA0-0xBF
                                          "AAAAAAACEEEEIIIIDNOOOOOxOUUUUYTs"  // 0xC0-0xDF
                                          "aaaaaaaceeeeiiiidnooooo/ouuuuyty"; // 0xE0-0xFF

// The lookup below reaches index 127 for byte 0xFF, so the table needs an entry for every upper
// byte.
static_assert(kAsciiFold80.size() == 128);

bool IsControl(unsigned char byte) {
    return byte < 0x20 || byte == 0x7F;
}

} // namespace

std::string TslAsciiText(std::string_view bytes, std::size_t width) {
    std::string text;
    text.reserve(width > 0 ? width : bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (IsControl(byte)) {
            text += ' ';
        } else if (byte >= 0x80) {
            // Byte 0xE9 reads entry 105, a plain 'e'.
            text += kAsciiFold80[byte - 0x80];
        } else {
            text += c;
        }
    }
    // Width 0 keeps the length; otherwise the text is cut or padded to it.
    if (width > 0) {
        text.resize(width, ' ');
    }
    return text;
}

// Control bytes and empty text count as ASCII.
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
        // Control bytes become spaces here as in TslAsciiText, so both encodings show the same
        // blanks.
        text += IsControl(byte) ? u' ' : Cp1252ToUnicode(byte);
    }
    return text;
}
