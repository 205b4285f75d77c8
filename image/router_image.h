// The 32 KB mirror of the router's control memory: two banks of 16 KB, filled by the image
// download and kept current by memory writes, with the lookups the display needs.
#pragma once

#include <array>
#include <cstdint>

#include "image/image_layout.h"

class RouterImage {
public:
    RouterImage() = default;

    // Copies count bytes to image offset 0x4000*bank + address onward. Bytes that would fall
    // outside the 32 KB image are dropped; a bank other than 0/1, a negative address or a
    // negative count stores nothing. A bank-0 address past 0x3FFF reaches into bank 1.
    void StoreBytes(int bank, int address, const std::uint8_t* data, int count);
    // Zeroes bank 0 only; bank 1 keeps its bytes.
    void ClearBank0();
    // Copies the four text bytes of prefix index (0-15 bank 0, 16-31 bank 1); zeros for any
    // other index. Returns 0.
    int CopyPrefix(int index, std::uint8_t* out4) const;
    // 1 when the extended-naming flag in bank 1 is set, else 0.
    int IsExtendedNaming() const;
    // Writes the short name of source into out8, which the caller has zeroed: the prefix text
    // and three digit characters, or "......." for an empty entry and for sources without an
    // entry (0, negative, above 1024). Returns 0.
    int FormatSourceName(int source, std::uint8_t* out8) const;
    // The 2-bit tally value of source in group (1-8); 0 for sources or groups without one.
    int TallyState(int source, int group) const;
    // The image bytes that tally depends on: the block's mask bytes up to the source's own,
    // [nMaskFirst, nMaskEnd), and the data byte it was taken from (nData, -1 when it got
    // none). All -1 for sources or groups without a tally entry.
    struct TallySpan {
        int nMaskFirst = -1;
        int nMaskEnd = -1;
        int nData = -1;
    };
    TallySpan TallySource(int source, int group) const;
    // The tally values of all BANK_NUMBERS sources of bank (0 or 1) in group, in one pass over
    // the block: out[n - 1] is what TallyState gives for the bank's number n.
    void BankTallies(int bank, int group, std::uint8_t* out) const;
    // The source (0-4095) routed to destination (1-1024) on level (1-8); 0 outside those.
    int CrosspointSource(int destination, int level) const;

    const std::uint8_t* Data() const { return m_image.data(); }

private:
    std::array<std::uint8_t, IMAGE_SIZE> m_image{};
};
