// What goes on the wire for a set of displays in the configured TSL version: one message per
// display (3.1, 4.0) or 5.0 packets, each unit one datagram on UDP or one piece of the stream
// on TCP.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "outputs/tsl5_packer.h"

enum class TslProtocol { V31, V40, V50 };

struct TslDisplayMessage {
    int nIndex = 0;
    std::string_view text; // router bytes (Windows-1252)
    int nTally = 0;        // bit 1 red lamp, bit 0 green lamp
};

// Appends the units for displays to out; bStream frames 5.0 packets for TCP.
void EncodeTsl(TslProtocol eProtocol, int screen, bool bStream,
               std::span<const TslDisplayMessage> displays, std::vector<TslPacket>& out);
