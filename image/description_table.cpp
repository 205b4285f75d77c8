/*
 * Keeps the descriptions in one flat table of 16-byte entries, and gives a constant entry of fill
 * bytes for an index outside it.
 */
#include "image/description_table.h"

#include <cstring>

namespace {

// What an entry without a description holds.
constexpr std::array<std::uint8_t, DESC_ENTRY_SIZE> MakeUndescribed() {
    std::array<std::uint8_t, DESC_ENTRY_SIZE> a{};
    for (auto& b : a) {
        b = DESC_FILL;
    }
    return a;
}

constexpr std::array<std::uint8_t, DESC_ENTRY_SIZE> g_undescribed = MakeUndescribed();

} // namespace

void DescriptionTable::StoreDescription(int bank, int number, const std::uint8_t* text16) {
    if (bank < 0 || bank >= DESC_BANKS || number < 1 || number > DESC_NUMBERS ||
        text16 == nullptr) {
        return;
    }
    // Bank 1, number 3 gives 1024 + 3 - 1 = entry 1026, which source 1027 reads.
    const int e = DESC_NUMBERS * bank + number - 1;
    std::memcpy(m_table.data() + DESC_ENTRY_SIZE * e, text16, DESC_ENTRY_SIZE);
}

const std::uint8_t* DescriptionTable::Entry(int e) const {
    if (e < 0 || e >= DESC_ENTRIES) {
        // Callers may copy 16 bytes from the result whatever e was.
        return g_undescribed.data();
    }
    return m_table.data() + DESC_ENTRY_SIZE * e;
}
