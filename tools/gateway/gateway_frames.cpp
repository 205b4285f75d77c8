#include "tools/gateway/gateway_frames.h"

#include <cstring>

#include "link/protocol.h"
#include "tools/gateway/gateway_constants.h"

namespace {

Frame MakeFrame(std::uint8_t command, std::size_t payload) {
    const std::size_t size = FRAME_HEADER_SIZE + payload;
    Frame f(size, 0);
    f[0] = static_cast<std::uint8_t>((size - 2) >> 8);
    f[1] = static_cast<std::uint8_t>((size - 2) & 0xFF);
    f[2] = static_cast<std::uint8_t>(payload >> 8);
    f[3] = static_cast<std::uint8_t>(payload & 0xFF);
    f[OFF_COMMAND] = command;
    f[OFF_BUS_ID] = GW_BUS_ID;
    return f;
}

void PutU16(std::uint8_t* p, std::size_t value) {
    p[0] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
    p[1] = static_cast<std::uint8_t>(value & 0xFF);
}

} // namespace

Frame BuildCommandFrame(std::uint8_t command) {
    return MakeFrame(command, 0);
}

Frame BuildMessageFrame(std::uint8_t type, const std::uint8_t* body, std::size_t n) {
    Frame f = MakeFrame(CMD_DATA, 3 + n);
    f[OFF_MSG_TYPE] = type;
    if (n > 0)
        std::memcpy(&f[OFF_MSG_BODY], body, n);
    return f;
}

// FN_WRITE body: address, data. Bank-1 form body: 04 01, address, data.
Frame BuildImageWrite(std::uint8_t typeBank0, std::uint8_t typeBank1, std::size_t offset,
                      const std::uint8_t* data, std::size_t n) {
    std::vector<std::uint8_t> body;
    if (offset < BANK_SIZE) {
        body.resize(2 + n);
        PutU16(body.data(), offset);
        std::memcpy(body.data() + 2, data, n);
        return BuildMessageFrame(typeBank0, body.data(), body.size());
    }
    body.resize(4 + n);
    body[0] = EXT_BANK1_B11;
    body[1] = EXT_BANK1_B12;
    PutU16(body.data() + 2, offset - BANK_SIZE);
    std::memcpy(body.data() + 4, data, n);
    return BuildMessageFrame(typeBank1, body.data(), body.size());
}

// Each bank is cut into 127 pieces of 129 or 130 bytes, so that 254 messages carry all
// 32768 bytes and none exceeds the largest frame a display accepts.
std::vector<Frame> BuildDownload(const std::uint8_t* image) {
    std::vector<Frame> frames;
    for (std::size_t bank = 0; bank < 2; ++bank) {
        for (int i = 0; i < DOWNLOAD_MESSAGES_PER_BANK; ++i) {
            const std::size_t begin = BANK_SIZE * i / DOWNLOAD_MESSAGES_PER_BANK;
            const std::size_t end = BANK_SIZE * (i + 1) / DOWNLOAD_MESSAGES_PER_BANK;
            const std::size_t offset = bank * BANK_SIZE + begin;
            frames.push_back(BuildImageWrite(TYPE_DOWNLOAD_WRITE, TYPE_DOWNLOAD_EXT, offset,
                                             image + offset, end - begin));
        }
    }
    return frames;
}

// Body: 1B, four unread bytes, bank, number (16 bits), 16 text bytes (zero padded).
Frame BuildDescription(int bank, int number, const std::string& text) {
    std::uint8_t body[1 + 4 + 1 + 2 + DESC_TEXT_SIZE] = {};
    body[0] = EXT_DESC_B11;
    body[5] = static_cast<std::uint8_t>(bank);
    PutU16(&body[6], static_cast<std::size_t>(number));
    std::memcpy(&body[8], text.data(), text.size() < DESC_TEXT_SIZE ? text.size() : DESC_TEXT_SIZE);
    return BuildMessageFrame(TYPE_DESCRIPTION, body, sizeof body);
}

Frame BuildStatusPoll() {
    return BuildMessageFrame(TYPE_STATUS_POLL, STATUS_POLL_BODY, sizeof STATUS_POLL_BODY);
}

// r0 (not read by the display) carries the level; r1 = dst bits 7-0; r2 = dst bits 11-8 in
// the high nibble, source bits 11-8 in the low nibble; r3 = source bits 7-0.
Frame BuildCrosspointChange(int level, int dst, int source) {
    const std::uint8_t record[XPT_RECORD_SIZE] = {
        static_cast<std::uint8_t>(level - 1),
        static_cast<std::uint8_t>(dst & 0xFF),
        static_cast<std::uint8_t>(((dst >> 8) & 0x0F) << 4 | ((source >> 8) & 0x0F)),
        static_cast<std::uint8_t>(source & 0xFF),
    };
    return BuildMessageFrame(TYPE_LIVE_CROSSPOINT, record, sizeof record);
}

// The payload is a run of status polls: a display that cuts the oversized frame wrongly
// answers them, and the unexpected status replies show it.
Frame BuildBadLengthFrame() {
    Frame f(2 + BAD_LENGTH_FIELD, 0);
    PutU16(&f[0], BAD_LENGTH_FIELD);
    PutU16(&f[2], BAD_LENGTH_FIELD - 6);
    const Frame poll = BuildStatusPoll();
    for (std::size_t at = FRAME_HEADER_SIZE; at + poll.size() <= f.size(); at += poll.size())
        std::memcpy(&f[at], poll.data(), poll.size());
    return f;
}

Frame ExpectedStatusReply(std::uint8_t id) {
    return {0x00, 0x0C, 0x00, 0x06, CMD_DATA, id, 0x00, 0x00, 0x01, FN_WRITE, id, 0x1F, 0xFF, 0xFF};
}
