/*
 * Formats log lines and writes them to stdout. Faults and frames both end up in PrintLine, which
 * adds the line end and flushes.
 */
#include "tools/gateway/gateway_log.h"

#include <cstdio>

#include "link/protocol.h"

namespace {

std::string CommandName(std::uint8_t command) {
    switch (command) {
    case CMD_DATA:
        return "DATA";
    case CMD_HEARTBEAT:
        return "HEARTBEAT";
    case CMD_PRIMARY_ERROR:
        return "PRIMARY_ERROR";
    case CMD_PRIMARY_OK:
        return "PRIMARY_OK";
    case CMD_ACK:
        return "ACK";
    case CMD_IMAGE_REQUEST:
        return "IMAGE_REQUEST";
    // A code without a name is logged as its number, so the line still tells which command it was.
    default: {
        char text[8];
        std::snprintf(text, sizeof text, "0x%02X", command);
        return text;
    }
    }
}

} // namespace

void PrintLine(const std::string& line) {
    // One write per line: sessions print from threads of their own.
    const std::string text = line + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void PrintFault(const std::string& what) {
    PrintLine("fault: " + what);
}

std::string Hex(const std::uint8_t* bytes, std::size_t n) {
    std::string text;
    text.reserve(n * 3);
    // Room for a space, two digits and the terminating zero; the first byte has no space, so three
    // bytes give eight characters.
    char digits[4];
    for (std::size_t i = 0; i < n; ++i) {
        std::snprintf(digits, sizeof digits, i ? " %02X" : "%02X", bytes[i]);
        text += digits;
    }
    return text;
}

void PrintFrame(const char* direction, const Frame& frame) {
    // A frame too short to hold a command byte is logged as "?" rather than read past its end.
    const std::string name = frame.size() > OFF_COMMAND ? CommandName(frame[OFF_COMMAND]) : "?";
    PrintLine(std::string(direction) + " " + name + " " + std::to_string(frame.size()) + ": " +
              Hex(frame.data(), frame.size()));
}
