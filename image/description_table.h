// The 16-character source descriptions the gateway sends, kept apart from the router image:
// two banks of 1024 entries. An entry never described reads as sixteen full stops.
#pragma once

#include <array>
#include <cstdint>

#include "image/image_layout.h"

class DescriptionTable {
public:
    DescriptionTable() { m_table.fill(DESC_FILL); }

    // Copies the 16 bytes into entry 1024*bank + number - 1. Number 0, a number above 1024 and
    // a bank other than 0/1 have no entry and store nothing.
    void StoreDescription(int bank, int number, const std::uint8_t* text16);
    // The 16 bytes of entry e (0..2047; source s reads entry s - 1). Any other e reads as an
    // entry never described, so a caller never reads outside the table.
    const std::uint8_t* Entry(int e) const;

private:
    std::array<std::uint8_t, DESC_TABLE_SIZE> m_table;
};
