/*
 * Builds the pages' JSON by hand, appending to a string. Both text functions pass each byte
 * through AppendEscaped first and differ in what they do with the others: one converts them from
 * Windows-1252, the other copies valid UTF-8 unchanged.
 */
#include "web/json_text.h"

#include <cstdint>
#include <cstdio>

#include "image/person_text.h"
#include "image/router_text.h"

namespace web {

namespace {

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

void AppendJsonLabel(std::string& out, std::string_view text) {
    if (!IsUtf8(text)) {
        AppendJsonCp1252(out, text);
        return;
    }
    // Going byte by byte cannot split a character: bytes of a multi-byte UTF-8 sequence are 0x80
    // or above, which AppendEscaped leaves alone.
    for (const char ch : text) {
        if (!AppendEscaped(out, static_cast<unsigned char>(ch))) {
            out += ch;
        }
    }
}

std::string DisplayJson(int number, std::string_view label, int source, std::string_view name,
                        int tally, bool bDim) {
    std::string out = "{\"n\":" + std::to_string(number) + ",\"label\":\"";
    AppendJsonLabel(out, label);
    out += "\",\"src\":" + std::to_string(source) + ",\"name\":\"";
    AppendJsonCp1252(out, name);
    out += "\",\"tally\":" + std::to_string(tally) + (bDim ? ",\"dim\":true}" : "}");
    return out;
}

std::string LinkJson(bool live, double downSeconds) {
    char text[80];
    // A live link reports 0.0 whatever downSeconds says.
    std::snprintf(text, sizeof text, "{\"t\":\"link\",\"live\":%s,\"down\":%.1f}",
                  live ? "true" : "false", live ? 0.0 : downSeconds);
    return text;
}

} // namespace web
