// TSL UMD output: the wire constants of the three protocol versions and the timing of the
// sender, in one place.
#pragma once

#include <cstddef>
#include <cstdint>

// --- Versions 3.1 and 4.0: one fixed-size message per display ---
// Header byte: 0x80 + display address; the set top bit tells a header from text bytes.
inline constexpr std::uint8_t TSL3_ADDRESS_BASE = 0x80;
// Display addresses 0-126 (0x80 + 127 = 0xFF is not an address).
inline constexpr int TSL3_MAX_INDEX = 126;
// Display text: 16 printable ASCII characters (0x20-0x7E), space padded.
inline constexpr int TSL3_TEXT_SIZE = 16;
// Header, control byte and text.
inline constexpr std::size_t TSL31_MESSAGE_SIZE = 2 + TSL3_TEXT_SIZE;
// Control byte: bits 0-3 tallies 1-4, bits 4-5 brightness (0-3), bits 6-7 zero.
inline constexpr std::uint8_t TSL3_CONTROL_TALLY1 = 0x01;
inline constexpr std::uint8_t TSL3_CONTROL_TALLY2 = 0x02;
inline constexpr int TSL3_CONTROL_BRIGHTNESS_SHIFT = 4;
// 4.0 adds a checksum (two's complement of the sum of the 3.1 bytes, modulo 128), the VBC
// byte (bits 6-4 minor version 0, bits 3-0 the count of XDATA bytes that follow) and two XDATA
// bytes, one per half of a dual display, each: bits 5-4 left tally, 3-2 text tally, 1-0
// right tally (colour codes below); bits 7-6 zero.
inline constexpr std::uint8_t TSL40_XDATA_COUNT = 2;
inline constexpr std::uint8_t TSL40_VBC = TSL40_XDATA_COUNT; // minor version 0
inline constexpr std::size_t TSL40_MESSAGE_SIZE = TSL31_MESSAGE_SIZE + 2 + TSL40_XDATA_COUNT;

// --- Version 5.0: packets of display messages, little-endian 16-bit fields ---
// Packet: PBC (bytes after PBC), VER (minor version 0), FLAGS, SCREEN, then display messages.
inline constexpr std::size_t TSL5_HEADER_SIZE = 6;
// Display message: INDEX, CONTROL, LENGTH (text bytes), TEXT.
inline constexpr std::size_t TSL5_DMSG_HEADER_SIZE = 6;
// The largest packet, PBC included (before any DLE stuffing).
inline constexpr std::size_t TSL5_MAX_PACKET_SIZE = 2048;
inline constexpr std::uint8_t TSL5_VERSION = 0;
// FLAGS bit 0: every text of the packet is UTF-16LE (else 8-bit ASCII).
inline constexpr std::uint8_t TSL5_FLAG_UNICODE = 0x01;
// Indexes and screens 0-65534; 65535 is the broadcast value.
inline constexpr int TSL5_MAX_INDEX = 65534;
inline constexpr int TSL5_MAX_SCREEN = 65535;
// CONTROL: bits 1-0 right tally, 3-2 text tally, 5-4 left tally, 7-6 brightness; bit 15 clear
// (text follows, not control data).
inline constexpr int TSL5_CONTROL_RH_SHIFT = 0;
inline constexpr int TSL5_CONTROL_TEXT_SHIFT = 2;
inline constexpr int TSL5_CONTROL_LH_SHIFT = 4;
inline constexpr int TSL5_CONTROL_BRIGHTNESS_SHIFT = 6;
// TCP framing: each packet starts with DLE STX; a DLE inside the packet is sent twice.
inline constexpr std::uint8_t TSL5_DLE = 0xFE;
inline constexpr std::uint8_t TSL5_STX = 0x02;

// Tally colour codes of 4.0 and 5.0.
inline constexpr int TSL_COLOUR_OFF = 0;
inline constexpr int TSL_COLOUR_RED = 1;
inline constexpr int TSL_COLOUR_GREEN = 2;
inline constexpr int TSL_COLOUR_AMBER = 3;
// Brightness is always sent full.
inline constexpr int TSL_BRIGHTNESS_FULL = 3;

// --- The sender ---
// Every display is sent again this often: receivers that start or restart after us, or lost a
// datagram, are current within one period; even 127 displays of 3.1 cost about 1 KB/s.
inline constexpr int TSL_REFRESH_MS = 2000;
// Changes go out at once when the last changes went out this long ago or more, otherwise at
// the end of that time: under a flood of router messages a receiver gets the latest state of
// each display at most once in this time (less than a video frame), and a lone change at once.
inline constexpr int TSL_CHANGE_INTERVAL_MS = 16;
// TCP: first reconnect after this, doubling on every failure up to the maximum; a connection
// that lasted the maximum starts again from the first delay.
inline constexpr int TSL_RECONNECT_MIN_MS = 500;
inline constexpr int TSL_RECONNECT_MAX_MS = 2000;
// TCP: the kernel send buffer asked for (Linux doubles it, and keeps at least about 4.6 KB).
// Only the latest state of each display waits in the process; what waits in the kernel is at
// most this much, a few refreshes of a hundred displays.
inline constexpr int TSL_SEND_BUFFER_BYTES = 4096;
// What a display whose description has not arrived yet waits for after the download: the
// gateway sends the descriptions right after it. Then what the window shows goes out.
inline constexpr int TSL_DESCRIPTION_WAIT_MS = TSL_REFRESH_MS;
