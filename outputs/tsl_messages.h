// The fixed-size display messages of TSL 3.1 and 4.0.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "outputs/tsl_constants.h"

using Tsl31Message = std::array<std::uint8_t, TSL31_MESSAGE_SIZE>;
using Tsl40Message = std::array<std::uint8_t, TSL40_MESSAGE_SIZE>;

// Display address index (0-126), the router text (cut or padded to 16 ASCII characters) and
// the 2-bit tally value, brightness full.
Tsl31Message BuildTsl31Message(int index, std::string_view text, int tally);
// The 3.1 message followed by its checksum, VBC and the two XDATA bytes (both halves of a dual
// display show the same tallies).
Tsl40Message BuildTsl40Message(int index, std::string_view text, int tally);
