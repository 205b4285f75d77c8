// Frames the gateway sends to a display. Layout: 00 LL PP PP CMD ID 00 00 payload, with
// length = size - 2 and payload length = size - 8; a CMD_DATA payload is a bus message
// (first byte, type, third byte, body).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using Frame = std::vector<std::uint8_t>;

// A header-only frame: CMD_PRIMARY_OK, CMD_PRIMARY_ERROR, CMD_ACK.
Frame BuildCommandFrame(std::uint8_t command);

// A CMD_DATA frame carrying the bus message "00 type 00 body".
Frame BuildMessageFrame(std::uint8_t type, const std::uint8_t* body, std::size_t n);

// Writes at a 32 KB image offset: FN_WRITE for bank 0, the FN_EXT_WRITE bank-1 form for
// bank 1. typeBank0/typeBank1 choose counted (0xC) or live (0x8) messages.
Frame BuildImageWrite(std::uint8_t typeBank0, std::uint8_t typeBank1, std::size_t offset,
                      const std::uint8_t* data, std::size_t n);

// The whole image in exactly 254 counted messages, bank 0 first.
std::vector<Frame> BuildDownload(const std::uint8_t* image);

// FN_EXT_WRITE description form: 35 bytes, payload length 27.
Frame BuildDescription(int bank, int number, const std::string& text);

// FN_POLL with body 1F FF 00 01.
Frame BuildStatusPoll();

// FN_CROSSPOINT with one change record r0 r1 r2 r3.
Frame BuildCrosspointChange(int level, int dst, int source);

// A frame whose length field announces more than a display can hold.
Frame BuildBadLengthFrame();

// The one reply a display gives to the status poll, for the given bus ID.
Frame ExpectedStatusReply(std::uint8_t id);
