// Random writes into a router image, drawn from a byte source: mostly where the watches read
// (prefix and name tables, the extended-naming flag, tally blocks, crosspoint tables, either
// bank), else anywhere. The board's differential check and the hub's fuzz target both make the
// gateway's memory writes with it, so that one input means the same to both.
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>

#include "image/image_layout.h"
#include "image/router_image.h"

namespace image_scribbler {

// Two bytes, low first, in statements of their own: an input means the same whichever order a
// compiler evaluates operands in.
template <class ByteSource> int Word(ByteSource& byte) {
    const int low = byte();
    return low | byte() << 8;
}

template <class ByteSource> int PickOffset(ByteSource& byte) {
    const int b = byte();
    const int n = Word(byte);
    const int bank = b & 0x10 ? BANK_SIZE : 0;
    switch (b % 10) {
    case 0:
        return PREFIX_TABLE + n % (PREFIX_ENTRY_SIZE * PREFIXES_PER_BANK) + bank;
    case 1:
        return IMAGE_EXT_NAMING_FLAG;
    case 2:
        return NAME_TABLE + n % (NAME_ENTRY_SIZE * 16) + bank;
    case 3:
        return TALLY_GROUPS_1_4 + n % (TALLY_BLOCK_SIZE * 4) + bank;
    case 4:
        return TALLY_GROUPS_5_8 + n % (TALLY_BLOCK_SIZE * 4) + bank;
    case 5:
    case 6:
        return XPT_TABLES + XPT_TABLE_SIZE * (n % LEVELS) + 2 * (n / 8 % 4) + bank +
               (b & 0x20 ? 2 * 511 - 6 : 0);
    default:
        return n % IMAGE_SIZE;
    }
}

// Small values keep sources inside the few name entries and prefixes written.
template <class ByteSource> std::uint8_t PickValue(ByteSource& byte) {
    const int b = byte();
    return static_cast<std::uint8_t>(b % 4 == 0 ? b : b % 8);
}

// Writes one to six bytes; returns the range written.
template <class ByteSource>
std::pair<int, int> Scribble(RouterImage& image, ByteSource byte, int bankBit = 0) {
    const int offset = PickOffset(byte) | bankBit;
    const int count = 1 + byte() % 6;
    std::uint8_t data[6];
    for (int i = 0; i < count; ++i) {
        data[i] = PickValue(byte);
    }
    image.StoreBytes(0, offset, data, count);
    return {offset, std::min(offset + count, IMAGE_SIZE)};
}

} // namespace image_scribbler
