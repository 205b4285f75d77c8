// Layout of the 32 KB router image and of the description table. Offsets are bank-relative
// unless named IMAGE_...; the layout is the same in both banks.
#pragma once

#include <cstddef>

// --- Image and banks ---
inline constexpr int IMAGE_SIZE = 0x8000;      // two banks
inline constexpr int BANK_SIZE = 0x4000;       // bank k is image offsets 0x4000*k onward
inline constexpr int BANK_NUMBERS = 512;       // sources/destinations per bank
inline constexpr int MAX_NUMBER = 1024;        // highest source/destination with an entry
inline constexpr int FIRST_BANK1_NUMBER = 513; // numbers below this are in bank 0

// --- Prefix table: 16 entries of 8 bytes, text in bytes 0-3 ---
inline constexpr int PREFIX_TABLE = 0x0000;
inline constexpr int PREFIX_ENTRY_SIZE = 8;
inline constexpr int PREFIX_TEXT_SIZE = 4;
inline constexpr int PREFIXES_PER_BANK = 16; // bank 1 holds prefixes 16-31

// --- Extended-naming flag: bank 1 only ---
inline constexpr int IMAGE_EXT_NAMING_FLAG = BANK_SIZE + 0x00FD;

// --- Source name table: 512 entries of 4 bytes, H and L read ---
inline constexpr int NAME_TABLE = 0x0100;
inline constexpr int NAME_ENTRY_SIZE = 4;
inline constexpr int NAME_TEXT_SIZE = 7; // prefix (up to 4) + 3 digits, or seven dots

// --- Tally blocks: 16 mask bytes + 16 data bytes per group ---
inline constexpr int TALLY_GROUPS = 8;
inline constexpr int TALLY_GROUPS_1_4 = 0x17C0; // group g (1-4) at 0x17C0 + 32*(g-1)
inline constexpr int TALLY_GROUPS_5_8 = 0x18E4; // group g (5-8) at 0x18E4 + 32*(g-5)
inline constexpr int TALLY_BLOCK_SIZE = 32;
inline constexpr int TALLY_MASK_SIZE = 16;
inline constexpr int TALLY_DATA_SIZE = 16;
inline constexpr int TALLY_TABLE_SIZE = 128; // expanded: 2 bits per source, 4 sources a byte

// --- Crosspoint tables: one per level, 512 entries of 2 bytes ---
inline constexpr int LEVELS = 8;
inline constexpr int XPT_TABLES = 0x2000; // level L at 0x2000 + 0x400*(L-1)
inline constexpr int XPT_TABLE_SIZE = 0x400;
inline constexpr int XPT_ENTRY_SIZE = 2;

// --- Description table: 2 banks x 1024 entries of 16 bytes ---
inline constexpr int DESC_BANKS = 2;
inline constexpr int DESC_NUMBERS = 1024;
inline constexpr int DESC_ENTRIES = DESC_BANKS * DESC_NUMBERS;
inline constexpr int DESC_ENTRY_SIZE = 16;
inline constexpr int DESC_TABLE_SIZE = DESC_ENTRIES * DESC_ENTRY_SIZE;
inline constexpr unsigned char DESC_FILL = '.'; // an entry never described reads as dots
