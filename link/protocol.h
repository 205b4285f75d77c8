// Wire constants of the gateway link: frame layout, command codes, bus functions and limits.
// Every multi-byte field on the wire is big-endian.
#pragma once

#include <cstddef>
#include <cstdint>


// --- Frame header (8 bytes) ---
inline constexpr std::size_t FRAME_HEADER_SIZE = 8;  // bare header: the smallest frame
inline constexpr std::size_t FRAME_MAX_SIZE = 264;   // largest frame the display accepts
inline constexpr int FRAME_MAX_LENGTH_FIELD = 262;   // length field of a 264-byte frame
inline constexpr std::size_t OFF_LENGTH = 0;         // u16: bytes after this field (size - 2)
inline constexpr std::size_t OFF_PAYLOAD_LENGTH = 2; // u16: bytes after the header (size - 8)
inline constexpr std::size_t OFF_COMMAND = 4;        // u8: command code
inline constexpr std::size_t OFF_BUS_ID = 5;         // u8: low 8 bits of the sender's bus ID
inline constexpr std::size_t OFF_RESERVED = 6;       // u16: 0 in frames we send

// --- Bus message carried by a CMD_DATA frame (frame byte offsets) ---
inline constexpr std::size_t OFF_MSG_FIRST = 8;     // not read; 0x01 in the status reply
inline constexpr std::size_t OFF_MSG_TYPE = 9;      // high nibble: 0x8/0xC acted on; low: function
inline constexpr std::size_t OFF_MSG_THIRD = 10;    // not read; our bus ID in the status reply
inline constexpr std::size_t OFF_MSG_BODY = 11;     // function-specific body
inline constexpr std::size_t OFF_WRITE_DATA = 13;   // FN_WRITE: data after the 2-byte address
inline constexpr std::size_t OFF_EXT_ADDRESS = 13;  // FN_EXT_WRITE bank-1 form: 2-byte address
inline constexpr std::size_t OFF_EXT_DATA = 15;     // FN_EXT_WRITE bank-1 form: data
inline constexpr std::size_t OFF_DESC_BANK = 16;    // description message: bank 0 or 1
inline constexpr std::size_t OFF_DESC_NUMBER = 17;  // description message: u16 number 1..1024
inline constexpr std::size_t OFF_DESC_TEXT = 19;    // description message: 16 text bytes
inline constexpr std::size_t DESC_TEXT_SIZE = 16;
inline constexpr std::size_t DESC_FRAME_SIZE = 35;  // a whole description message
inline constexpr std::size_t POLL_FRAME_SIZE = 15;  // frame bytes the status-poll test reads
inline constexpr std::size_t XPT_RECORD_SIZE = 4;   // crosspoint change record r0 r1 r2 r3

// Type high nibbles the display acts on; only 0xC counts toward the download.
inline constexpr std::uint8_t MSG_ACTED = 0x8;
inline constexpr std::uint8_t MSG_COUNTED = 0xC;

// --- Command codes (frame byte 4) ---
inline constexpr std::uint8_t CMD_DATA = 0x00;          // carries one bus message; acknowledged
inline constexpr std::uint8_t CMD_HEARTBEAT = 0x20;     // ours, 1 byte primary-error flag
inline constexpr std::uint8_t CMD_PRIMARY_ERROR = 0x21; // gateway reports a primary error
inline constexpr std::uint8_t CMD_PRIMARY_OK = 0x22;    // gateway cleared the primary error
inline constexpr std::uint8_t CMD_UNNAMED_23 = 0x23;    // ignored, never answered
inline constexpr std::uint8_t CMD_ACK = 0x24;           // acknowledgement, both directions
inline constexpr std::uint8_t CMD_UNNAMED_25 = 0x25;    // ignored, never answered
inline constexpr std::uint8_t CMD_IMAGE_REQUEST = 0x26; // ours: ask for the 32 KB image

// --- Bus functions (low nibble of frame byte 9) ---
inline constexpr std::uint8_t FN_POLL = 3;        // status poll when bytes 11-14 are 1F FF 00 01
inline constexpr std::uint8_t FN_WRITE = 4;       // bank-0 memory write
inline constexpr std::uint8_t FN_CROSSPOINT = 9;  // crosspoint change records
inline constexpr std::uint8_t FN_EXT_WRITE = 12;  // bank-1 write or description message

// FN_EXT_WRITE forms, told apart by frame bytes 11-12 (and the payload length).
inline constexpr std::uint8_t EXT_BANK1_B11 = 0x04;
inline constexpr std::uint8_t EXT_BANK1_B12 = 0x01;
inline constexpr std::uint8_t EXT_DESC_B11 = 0x1B;
inline constexpr int EXT_DESC_PAYLOAD_LENGTH = 0x1B;

// The gateway's status poll: FN_POLL with these four body bytes.
inline constexpr std::uint8_t STATUS_POLL_BODY[4] = {0x1F, 0xFF, 0x00, 0x01};

// --- Sizes of the frames we send ---
inline constexpr std::size_t ACK_SIZE = 8;
inline constexpr std::size_t IMAGE_REQUEST_SIZE = 8;
inline constexpr std::size_t HEARTBEAT_SIZE = 9;
inline constexpr std::size_t STATUS_REPLY_SIZE = 14;

// --- Download ---
inline constexpr int DOWNLOAD_MESSAGES = 254; // counted messages that complete the image
inline constexpr int PROGRESS_DIVISOR = 256;  // progress = count * 100 / 256

// --- Reassembly ---
inline constexpr std::size_t RECV_BUFFER_SIZE = 1024; // one read
inline constexpr int MAX_FRAMES_PER_READ = 32;

// Big-endian helpers for reading received frames.
inline constexpr int ReadU16(const std::uint8_t* p) { return (p[0] << 8) | p[1]; }

