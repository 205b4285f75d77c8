/*
 * Builds the fixed-size messages byte by byte. The 4.0 message starts with a complete 3.1 message,
 * so a change to the 3.1 layout or control byte also changes 4.0 and its checksum.
 */
#include "outputs/tsl_messages.h"

#include <algorithm>
#include <string>

#include "outputs/tsl_tally.h"
#include "outputs/tsl_text.h"

Tsl31Message BuildTsl31Message(int index, std::string_view text, int tally) {
    const TslTallies t = MapTally(tally);
    Tsl31Message m{};
    // An index out of range is clamped, not wrapped: 200 goes out as address 126 (0xFE).
    m[0] = static_cast<std::uint8_t>(TSL3_ADDRESS_BASE + std::clamp(index, 0, TSL3_MAX_INDEX));
    m[1] = static_cast<std::uint8_t>((t.bTally1 ? TSL3_CONTROL_TALLY1 : 0) |
                                     (t.bTally2 ? TSL3_CONTROL_TALLY2 : 0) |
                                     (TSL_BRIGHTNESS_FULL << TSL3_CONTROL_BRIGHTNESS_SHIFT));
    const std::string ascii = TslAsciiText(text, TSL3_TEXT_SIZE);
    // The width makes the string exactly 16 characters, which fills the array to its end.
    std::copy(ascii.begin(), ascii.end(), m.begin() + 2);
    return m;
}

Tsl40Message BuildTsl40Message(int index, std::string_view text, int tally) {
    const Tsl31Message base = BuildTsl31Message(index, text, tally);
    Tsl40Message m{};
    std::copy(base.begin(), base.end(), m.begin());
    unsigned sum = 0;
    for (const std::uint8_t byte : base) {
        sum += byte;
    }
    // A sum of 300 leaves 44 and gives 84; the outer modulo turns 128 into 0 when the sum is a
    // multiple of 128.
    m[TSL31_MESSAGE_SIZE] = static_cast<std::uint8_t>((0x80 - sum % 0x80) % 0x80);
    m[TSL31_MESSAGE_SIZE + 1] = TSL40_VBC;
    const TslTallies t = MapTally(tally);
    const auto xdata = static_cast<std::uint8_t>((t.nLeft << 4) | (t.nText << 2) | t.nRight);
    m[TSL31_MESSAGE_SIZE + 2] = xdata;
    m[TSL31_MESSAGE_SIZE + 3] = xdata;
    return m;
}
