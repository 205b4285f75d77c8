// Constants of the stand-in gateway: defaults of its options, the download split and the
// layout of the router image it serves.
#pragma once

#include <cstddef>
#include <cstdint>

// --- Defaults of the command-line options ---
inline constexpr const char* GW_DEFAULT_LISTEN = "127.0.0.1";
inline constexpr int GW_DEFAULT_PORT = 8002;
inline constexpr double GW_DEFAULT_POLL_SECONDS = 10.0;
inline constexpr double GW_DEFAULT_DEMO_SECONDS = 3.0;
inline constexpr double GW_DEFAULT_PRIMARY_ERROR_HOLD = 2.0; // "Primary Err" stays this long
inline constexpr int GW_DEFAULT_DST = 1;
inline constexpr int GW_DEFAULT_LEVEL = 1;
inline constexpr int GW_DEFAULT_TALLY = 1;

// Exit codes: 0 after a clean stop, 1 when the socket cannot be set up, 2 for bad usage.
inline constexpr int GW_EXIT_OK = 0;
inline constexpr int GW_EXIT_SOCKET = 1;
inline constexpr int GW_EXIT_USAGE = 2;

// The bus ID the gateway puts into byte 5 of its frames; the display does not read it.
inline constexpr std::uint8_t GW_BUS_ID = 0x00;

// The longest the event loop sleeps, so that a stop request is seen promptly.
inline constexpr int GW_POLL_SLICE_MS = 100;

// --- Router image ---
inline constexpr std::size_t IMAGE_SIZE = 32768;
inline constexpr std::size_t BANK_SIZE = 16384;
inline constexpr int BANK_SOURCES = 512; // sources and destinations per bank
inline constexpr int MAX_SOURCE = 1024;  // numbers 1..1024 have an entry in the image
inline constexpr int LEVELS = 8;
inline constexpr int TALLY_GROUPS = 8;
inline constexpr std::size_t PREFIX_ENTRY_SIZE = 8;
inline constexpr std::size_t PREFIX_TEXT_SIZE = 4;
inline constexpr int PREFIXES_PER_BANK = 16;
inline constexpr std::size_t EXTENDED_FLAG_OFFSET = 0x40FD; // image offset, bank 1 only
inline constexpr std::size_t NAME_TABLE = 0x0100;           // 4-byte entries, bank-relative
inline constexpr std::size_t NAME_ENTRY_SIZE = 4;
inline constexpr std::size_t TALLY_GROUPS_1_TO_4 = 0x17C0; // bank-relative
inline constexpr std::size_t TALLY_GROUPS_5_TO_8 = 0x18E4; // bank-relative
inline constexpr std::size_t TALLY_BLOCK_SIZE = 32;        // 16 mask bytes, 16 data bytes
inline constexpr std::size_t TALLY_MASK_BYTES = 16;
inline constexpr std::size_t TALLY_DATA_BYTES = 16;
inline constexpr std::size_t TALLY_TABLE_SIZE = 128; // expanded: 4 sources a byte
inline constexpr std::size_t XPT_TABLES = 0x2000;    // bank-relative
inline constexpr std::size_t XPT_LEVEL_STRIDE = 0x400;
inline constexpr std::size_t XPT_ENTRY_SIZE = 2;

// --- Download: 254 counted messages, half for each bank ---
inline constexpr int DOWNLOAD_MESSAGES_PER_BANK = 127;

// --- Message types the gateway sends (frame byte 9) ---
inline constexpr std::uint8_t TYPE_DOWNLOAD_WRITE = 0xC4; // counted FN_WRITE
inline constexpr std::uint8_t TYPE_DOWNLOAD_EXT = 0xCC;   // counted FN_EXT_WRITE
inline constexpr std::uint8_t TYPE_LIVE_WRITE = 0x84;
inline constexpr std::uint8_t TYPE_LIVE_EXT = 0x8C;
inline constexpr std::uint8_t TYPE_LIVE_CROSSPOINT = 0x89;
inline constexpr std::uint8_t TYPE_STATUS_POLL = 0x83;
inline constexpr std::uint8_t TYPE_DESCRIPTION = 0xCC;

// --- Misbehaviour and benchmark frames ---
inline constexpr int BAD_LENGTH_FIELD = 0x0200;        // above what the display can hold
inline constexpr std::uint16_t FLOOD_ADDRESS = 0x0A00; // bank-0 bytes the display never reads
inline constexpr std::size_t FLOOD_DATA_SIZE = 16;
// The tally value --demo-tally-only switches to and from: the left, red lamp.
inline constexpr int TALLY_DEMO_RED = 2;
