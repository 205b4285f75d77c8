#include "image/router_image.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

// A number below 513 is n' = number in bank 0, any other n' = number - 512 in bank 1.
struct BankEntry {
    int bank;
    int n; // 1..512 within the bank
};

BankEntry Locate(int number) {
    if (number < FIRST_BANK1_NUMBER) {
        return {0, number};
    }
    return {1, number - BANK_NUMBERS};
}

bool HasEntry(int number) {
    return number >= 1 && number <= MAX_NUMBER;
}

int BankBase(int bank) {
    return BANK_SIZE * bank;
}

int TallyBlockOffset(int group) {
    if (group <= 4) {
        return TALLY_GROUPS_1_4 + TALLY_BLOCK_SIZE * (group - 1);
    }
    return TALLY_GROUPS_5_8 + TALLY_BLOCK_SIZE * (group - 5);
}

} // namespace

void RouterImage::StoreBytes(int bank, int address, const std::uint8_t* data, int count) {
    if (bank < 0 || bank > 1 || address < 0 || count <= 0 || data == nullptr) {
        return;
    }
    // 64-bit sums: a large address or count must not wrap into the image.
    const long long start = static_cast<long long>(BankBase(bank)) + address;
    if (start >= IMAGE_SIZE) {
        return;
    }
    const long long end = std::min<long long>(start + count, IMAGE_SIZE);
    std::memcpy(m_image.data() + start, data, static_cast<std::size_t>(end - start));
}

void RouterImage::ClearBank0() {
    std::memset(m_image.data(), 0, BANK_SIZE);
}

int RouterImage::CopyPrefix(int index, std::uint8_t* out4) const {
    if (index < 0 || index >= 2 * PREFIXES_PER_BANK) {
        std::memset(out4, 0, PREFIX_TEXT_SIZE);
        return 0;
    }
    const int bank = index / PREFIXES_PER_BANK;
    const int entry = index % PREFIXES_PER_BANK;
    std::memcpy(out4, m_image.data() + BankBase(bank) + PREFIX_TABLE + PREFIX_ENTRY_SIZE * entry,
                PREFIX_TEXT_SIZE);
    return 0;
}

int RouterImage::IsExtendedNaming() const {
    return m_image[IMAGE_EXT_NAMING_FLAG] != 0 ? 1 : 0;
}

int RouterImage::FormatSourceName(int source, std::uint8_t* out8) const {
    if (!HasEntry(source)) {
        std::memset(out8, '.', NAME_TEXT_SIZE);
        return 0;
    }
    const BankEntry e = Locate(source);
    const std::uint8_t* entry =
        m_image.data() + BankBase(e.bank) + NAME_TABLE + NAME_ENTRY_SIZE * (e.n - 1);
    const int h = entry[0];
    const int l = entry[1];
    const bool bExtended = IsExtendedNaming() != 0;

    // Extended naming adds H bit 3 as bit 4 of the prefix index (prefixes 16-31 in bank 1).
    int prefix = h >> 4;
    if (bExtended && (h & 0x08) != 0) {
        prefix += PREFIXES_PER_BANK;
    }
    CopyPrefix(prefix, out8);
    const void* zero = std::memchr(out8, 0, PREFIX_TEXT_SIZE);
    const int q = zero != nullptr ? static_cast<int>(static_cast<const std::uint8_t*>(zero) - out8)
                                  : PREFIX_TEXT_SIZE;

    // Three BCD digits with plain naming in bank 0, otherwise a 10-bit number. A value above
    // 9 (BCD nibble 10-15, or N of 1000-1023) has no digit: it is written as 0x30 + value,
    // one of ':' to '?', so a bad entry stays visible instead of being hidden.
    int d2, d1, d0;
    if (!bExtended && e.bank == 0) {
        d2 = h & 0x0F;
        d1 = l >> 4;
        d0 = l & 0x0F;
    } else {
        const int n = (h & 0x03) * 256 + l;
        d2 = n / 100;
        d1 = (n % 100) / 10;
        d0 = n % 10;
    }
    out8[q] = static_cast<std::uint8_t>('0' + d2);
    out8[q + 1] = static_cast<std::uint8_t>('0' + d1);
    out8[q + 2] = static_cast<std::uint8_t>('0' + d0);

    // Empty entry: prefix bits of H and all three digits zero, whatever the prefix table holds.
    if ((h >> 4) == 0 && d2 == 0 && d1 == 0 && d0 == 0) {
        std::memset(out8, '.', NAME_TEXT_SIZE);
    }
    return 0;
}

RouterImage::TallySpan RouterImage::TallySource(int source, int group) const {
    TallySpan span;
    if (!HasEntry(source) || group < 1 || group > TALLY_GROUPS) {
        return span;
    }
    const BankEntry e = Locate(source);
    const int blockOffset = BankBase(e.bank) + TallyBlockOffset(group);
    const std::uint8_t* block = m_image.data() + blockOffset;

    // The block is sparse: set mask bits, in order, take the data bytes one by one; only the
    // first 16 set bits get one. The source's byte is mask bit p; the set bits before it say
    // which data byte it got (the wall and other outputs ask for many sources per read, so
    // this counts bits instead of expanding the whole block).
    const int index = e.n - 1;
    const int p = index / 4;
    const int j = p / 8;
    const int k = p % 8;
    span.nMaskFirst = blockOffset;
    span.nMaskEnd = blockOffset + j + 1;
    if (((block[j] >> k) & 1) == 0) {
        return span;
    }
    int used = std::popcount(static_cast<unsigned>(block[j] & ((1u << k) - 1)));
    for (int i = 0; i < j; ++i) {
        used += std::popcount(static_cast<unsigned>(block[i]));
    }
    if (used < TALLY_DATA_SIZE) {
        span.nData = blockOffset + TALLY_MASK_SIZE + used;
    }
    return span;
}

void RouterImage::BankTallies(int bank, int group, std::uint8_t* out) const {
    std::memset(out, 0, BANK_NUMBERS);
    if (bank < 0 || bank > 1 || group < 1 || group > TALLY_GROUPS) {
        return;
    }
    const std::uint8_t* block = m_image.data() + BankBase(bank) + TallyBlockOffset(group);
    // Mask bit p covers numbers 4p+1 to 4p+4; set bits take the data bytes in order, and only
    // the first TALLY_DATA_SIZE get one.
    int used = 0;
    for (int p = 0; p < TALLY_MASK_SIZE * 8 && used < TALLY_DATA_SIZE; ++p) {
        if (((block[p / 8] >> (p % 8)) & 1) == 0) {
            continue;
        }
        const std::uint8_t data = block[TALLY_MASK_SIZE + used++];
        for (int q = 0; q < 4; ++q) {
            out[4 * p + q] = static_cast<std::uint8_t>((data >> (2 * q)) & 3);
        }
    }
}

int RouterImage::TallyState(int source, int group) const {
    const TallySpan span = TallySource(source, group);
    if (span.nData < 0) {
        return 0;
    }
    const int index = Locate(source).n - 1;
    return (m_image[static_cast<std::size_t>(span.nData)] >> (2 * (index % 4))) & 3;
}

int RouterImage::CrosspointSource(int destination, int level) const {
    if (!HasEntry(destination) || level < 1 || level > LEVELS) {
        return 0;
    }
    const BankEntry e = Locate(destination);
    const std::uint8_t* entry = m_image.data() + BankBase(e.bank) + XPT_TABLES +
                                XPT_TABLE_SIZE * (level - 1) + XPT_ENTRY_SIZE * (e.n - 1);
    return (entry[0] & 0x0F) * 256 + entry[1];
}
