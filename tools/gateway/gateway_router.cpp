#include "tools/gateway/gateway_router.h"

#include <algorithm>
#include <cstring>

namespace {

// A number below 513 is in bank 0, any other in bank 1; n' counts 1..512 within the bank.
int BankOf(int number) {
    return number < BANK_SOURCES + 1 ? 0 : 1;
}
int IndexInBank(int number) {
    return BankOf(number) == 0 ? number : number - BANK_SOURCES;
}
std::size_t BankBase(int number) {
    return BankOf(number) * BANK_SIZE;
}

} // namespace

CGatewayRouter::CGatewayRouter() = default;

bool CGatewayRouter::Load(const std::vector<std::uint8_t>& bytes) {
    if (bytes.size() != IMAGE_SIZE)
        return false;
    std::copy(bytes.begin(), bytes.end(), m_abImage.begin());
    return true;
}

void CGatewayRouter::Write(std::size_t offset, const std::uint8_t* data, std::size_t n) {
    for (std::size_t i = 0; i < n && offset + i < IMAGE_SIZE; ++i)
        m_abImage[offset + i] = data[i];
}

void CGatewayRouter::SetPrefix(int prefix, const char* text) {
    const std::size_t bank = prefix < PREFIXES_PER_BANK ? 0 : 1;
    const std::size_t entry = bank * BANK_SIZE + (prefix % PREFIXES_PER_BANK) * PREFIX_ENTRY_SIZE;
    std::uint8_t* p = &m_abImage[entry];
    std::memset(p, 0, PREFIX_ENTRY_SIZE);
    std::memcpy(p, text, std::min(std::strlen(text), PREFIX_TEXT_SIZE));
}

void CGatewayRouter::SetExtendedNaming(bool bOn) {
    m_abImage[EXTENDED_FLAG_OFFSET] = bOn ? 1 : 0;
}

// Name entry bytes H and L. Extended naming: H = prefix bits 3-0 in bits 7-4, prefix bit 4 in
// bit 3, number bits 9-8 in bits 1-0, L = number bits 7-0. Otherwise bank 0 carries three BCD
// digits and bank 1 the 10-bit number, both with prefixes 0-15 only.
bool CGatewayRouter::SetName(int source, int prefix, int number) {
    if (source < 1 || source > MAX_SOURCE || prefix < 0 || number < 0 || number > 999)
        return false;
    const bool bExtended = IsExtendedNaming();
    if (prefix >= (bExtended ? 2 * PREFIXES_PER_BANK : PREFIXES_PER_BANK))
        return false;
    int h = (prefix & 0x0F) << 4;
    int l = number & 0xFF;
    if (!bExtended && BankOf(source) == 0) {
        h |= number / 100;
        l = ((number / 10 % 10) << 4) | (number % 10);
    } else {
        h |= (number >> 8) & 0x03;
        if (prefix & 0x10)
            h |= 0x08;
    }
    const std::size_t entry =
        BankBase(source) + NAME_TABLE + NAME_ENTRY_SIZE * (IndexInBank(source) - 1);
    m_abImage[entry] = static_cast<std::uint8_t>(h);
    m_abImage[entry + 1] = static_cast<std::uint8_t>(l);
    return true;
}

std::size_t CGatewayRouter::CrosspointOffset(int dst, int level) {
    return BankBase(dst) + XPT_TABLES + XPT_LEVEL_STRIDE * (level - 1) +
           XPT_ENTRY_SIZE * (IndexInBank(dst) - 1);
}

// Entry: byte 0 bits 3-0 = source bits 11-8, byte 1 = source bits 7-0.
void CGatewayRouter::SetCrosspoint(int dst, int level, int source) {
    const std::size_t at = CrosspointOffset(dst, level);
    m_abImage[at] = static_cast<std::uint8_t>((source >> 8) & 0x0F);
    m_abImage[at + 1] = static_cast<std::uint8_t>(source & 0xFF);
}

int CGatewayRouter::Crosspoint(int dst, int level) const {
    const std::size_t at = CrosspointOffset(dst, level);
    return (m_abImage[at] & 0x0F) * 256 + m_abImage[at + 1];
}

std::size_t CGatewayRouter::TallyBlockOffset(int source, int group) {
    const std::size_t rel = group <= 4 ? TALLY_GROUPS_1_TO_4 + TALLY_BLOCK_SIZE * (group - 1)
                                       : TALLY_GROUPS_5_TO_8 + TALLY_BLOCK_SIZE * (group - 5);
    return BankBase(source) + rel;
}

// Mask bit k of mask byte j marks expanded byte 8j+k as present; the data bytes follow in the
// order of the set bits, and only the first 16 set bits have data.
CGatewayRouter::TallyTable CGatewayRouter::ExpandTally(std::size_t block) const {
    TallyTable table{};
    std::size_t used = 0;
    for (std::size_t j = 0; j < TALLY_MASK_BYTES; ++j)
        for (int k = 0; k < 8; ++k)
            if ((m_abImage[block + j] >> k & 1) && used < TALLY_DATA_BYTES)
                table[8 * j + k] = m_abImage[block + TALLY_MASK_BYTES + used++];
    return table;
}

bool CGatewayRouter::SetTally(int source, int group, int value) {
    const std::size_t block = TallyBlockOffset(source, group);
    TallyTable table = ExpandTally(block);
    const int n = IndexInBank(source) - 1;
    const int shift = 2 * (n % 4);
    table[n / 4] = static_cast<std::uint8_t>((table[n / 4] & ~(3 << shift)) | (value & 3) << shift);
    if (std::count_if(table.begin(), table.end(), [](std::uint8_t b) { return b != 0; }) >
        static_cast<long>(TALLY_DATA_BYTES))
        return false;
    std::uint8_t* p = &m_abImage[block];
    std::memset(p, 0, TALLY_BLOCK_SIZE);
    std::size_t used = 0;
    for (std::size_t i = 0; i < TALLY_TABLE_SIZE; ++i) {
        if (table[i] == 0)
            continue;
        p[i / 8] = static_cast<std::uint8_t>(p[i / 8] | 1 << (i % 8));
        p[TALLY_MASK_BYTES + used++] = table[i];
    }
    return true;
}

int CGatewayRouter::Tally(int source, int group) const {
    const TallyTable table = ExpandTally(TallyBlockOffset(source, group));
    const int n = IndexInBank(source) - 1;
    return table[n / 4] >> (2 * (n % 4)) & 3;
}

void CGatewayRouter::SetDescription(int source, const std::string& text) {
    m_mapDescriptions[source] = text.substr(0, 16);
}
