// The two 8-bit encodings of the system's text, made explicit wherever bytes meet Qt's text.
// The locale's code set plays no part: under UTF-8 it would turn bytes >= 0x80 into U+FFFD.
#pragma once

#include <QString>

#include <string>
#include <string_view>

// Text shown to the user (router names and descriptions, window texts, texts drawn by a
// device context): Windows-1252, one byte one character. The five bytes the code page leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) become the C1 control of the same number, as the
// classic conversion does, so that every byte string decodes and encodes back to itself.
QString DecodeAnsi(std::string_view bytes);
// Characters outside the code page become '?'.
std::string EncodeAnsi(const QString& text);
// UTF-8 text (labels from the settings file) for a window text: characters outside the code
// page become '?'.
std::string Utf8ToAnsi(std::string_view utf8);

// Text the user edits (settings values in edit boxes): Latin-1, each byte the character of the
// same number, so that a value read from the settings file and confirmed unchanged is written
// back byte for byte. Characters above U+00FF, which no byte can hold, become '?'.
QString DecodeLatin1(std::string_view bytes);
std::string EncodeLatin1(const QString& text);
