/*
 * Converts between Qt's text and bytes one character at a time, so positions in the bytes match
 * positions in the text except where a surrogate pair shrinks to a single byte. Both encoders run
 * through EncodeEach and differ only in the per-character function they pass to it. UTF-8 input is
 * first turned into Qt's text and then encoded like any other.
 */
#include "platform/codepage.h"

#include "image/router_text.h"

#include <array>

namespace {

char16_t AnsiChar(unsigned char byte) {
    return Cp1252ToUnicode(byte);
}

char AnsiByte(char16_t ch) {
    // These ranges have the same numbers in both sets. Anything else is searched in the table,
    // where index i stands for byte 0x80 + i, so a match at index 5 gives 0x85.
    if (ch < 0x80 || (ch >= 0xA0 && ch <= 0xFF)) {
        return static_cast<char>(ch);
    }
    for (std::size_t i = 0; i < CP1252_HIGH.size(); ++i) {
        if (CP1252_HIGH[i] == ch) {
            return static_cast<char>(0x80 + i);
        }
    }
    return '?';
}

char Latin1Byte(char16_t ch) {
    return ch <= 0xFF ? static_cast<char>(ch) : '?';
}

// One byte per character; a character outside the basic plane (a surrogate pair) is one '?'.
std::string EncodeEach(const QString& text, char (*toByte)(char16_t)) {
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text[i];
        // Both halves are consumed here; a lone half goes to toByte like an ordinary character.
        if (ch.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            bytes.push_back('?');
            ++i;
            continue;
        }
        bytes.push_back(toByte(ch.unicode()));
    }
    return bytes;
}

} // namespace

QString DecodeAnsi(std::string_view bytes) {
    QString text(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        text[static_cast<qsizetype>(i)] = QChar(AnsiChar(static_cast<unsigned char>(bytes[i])));
    }
    return text;
}

std::string EncodeAnsi(const QString& text) {
    return EncodeEach(text, AnsiByte);
}

QString DecodeLatin1(std::string_view bytes) {
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

std::string EncodeLatin1(const QString& text) {
    return EncodeEach(text, Latin1Byte);
}

std::string Utf8ToAnsi(std::string_view utf8) {
    return EncodeAnsi(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
}
