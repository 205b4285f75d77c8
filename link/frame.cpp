#include "link/frame.h"

namespace {

// 8-byte header with the reserved field zero; payload length is always length - 6.
void WriteHeader(std::uint8_t* b, int length, std::uint8_t command, int id) {
    const int payload = length - 6;
    b[0] = static_cast<std::uint8_t>(length >> 8);
    b[1] = static_cast<std::uint8_t>(length & 0xFF);
    b[2] = static_cast<std::uint8_t>(payload >> 8);
    b[3] = static_cast<std::uint8_t>(payload & 0xFF);
    b[4] = command;
    b[5] = static_cast<std::uint8_t>(id & 0xFF);
    b[6] = 0;
    b[7] = 0;
}

} // namespace

int BuildAck(std::uint8_t* buffer, int id) {
    WriteHeader(buffer, ACK_SIZE - 2, CMD_ACK, id);
    return 0;
}

int BuildImageRequest(std::uint8_t* buffer, int id) {
    WriteHeader(buffer, IMAGE_REQUEST_SIZE - 2, CMD_IMAGE_REQUEST, id);
    return 0;
}

int BuildHeartbeat(std::uint8_t* buffer, int primaryError, int id) {
    WriteHeader(buffer, HEARTBEAT_SIZE - 2, CMD_HEARTBEAT, id);
    buffer[8] = static_cast<std::uint8_t>(primaryError);
    return 0;
}

// A CMD_DATA frame whose bus message is 01 04 ID 1F FF FF: an FN_WRITE of 0xFF to 0x1FFF.
int BuildStatusReply(std::uint8_t* buffer, int id) {
    WriteHeader(buffer, STATUS_REPLY_SIZE - 2, CMD_DATA, id);
    buffer[8] = 0x01;
    buffer[9] = FN_WRITE;
    buffer[10] = static_cast<std::uint8_t>(id & 0xFF);
    buffer[11] = 0x1F;
    buffer[12] = 0xFF;
    buffer[13] = 0xFF;
    return 0;
}
