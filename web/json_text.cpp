#include "web/json_text.h"

#include <cstdint>
#include <cstdio>

#include "image/router_text.h"

namespace web {

namespace {

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The characters JSON needs escaped; false for the others.
bool AppendEscaped(std::string& out, unsigned char c) {
    switch (c) {
    case '"':
        out += "\\\"";
        return true;
    case '\\':
        out += "\\\\";
        return true;
    default:
        break;
    }
    if (c < 0x20 || c == 0x7F) {
        char text[8];
        std::snprintf(text, sizeof text, "\\u%04x", c);
        out += text;
        return true;
    }
    return false;
}

} // namespace

void AppendJsonCp1252(std::string& out, std::string_view bytes) {
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (AppendEscaped(out, c)) {
            continue;
        }
        AppendUtf8(out, Cp1252ToUnicode(c));
    }
}

bool IsUtf8(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        int more = 0;
        char32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            more = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + more >= bytes.size()) {
            return false;
        }
        for (int k = 1; k <= more; ++k) {
            const auto cc = static_cast<unsigned char>(bytes[i + k]);
            if ((cc & 0xC0) != 0x80) {
                return false;
            }
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Overlong forms, surrogates and code points beyond Unicode.
        if ((more == 2 && cp < 0x800) || (more == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        i += more + 1;
    }
    return true;
}

void AppendJsonLabel(std::string& out, std::string_view text) {
    if (!IsUtf8(text)) {
        AppendJsonCp1252(out, text);
        return;
    }
    for (const char ch : text) {
        if (!AppendEscaped(out, static_cast<unsigned char>(ch))) {
            out += ch;
        }
    }
}

std::string DisplayJson(int number, std::string_view label, int source, std::string_view name,
                        int tally) {
    std::string out = "{\"n\":" + std::to_string(number) + ",\"label\":\"";
    AppendJsonLabel(out, label);
    out += "\",\"src\":" + std::to_string(source) + ",\"name\":\"";
    AppendJsonCp1252(out, name);
    out += "\",\"tally\":" + std::to_string(tally) + "}";
    return out;
}

std::string LinkJson(bool live, double downSeconds) {
    char text[80];
    std::snprintf(text, sizeof text, "{\"t\":\"link\",\"live\":%s,\"down\":%.1f}",
                  live ? "true" : "false", live ? 0.0 : downSeconds);
    return text;
}

} // namespace web
