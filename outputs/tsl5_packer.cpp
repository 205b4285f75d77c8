/*
 * Gathers display messages into two open packets, one for each text encoding, where an empty
 * buffer means that no packet is open. Add picks the buffer by the text and closes it first when
 * the next message would not fit. Close fills in the byte count, frames the packet if asked and
 * queues it in m_done. The caller gets nothing until Finish closes what is still open and hands
 * the queue over.
 */
#include "outputs/tsl5_packer.h"

#include <string>
#include <utility>

#include "outputs/tsl_constants.h"
#include "outputs/tsl_tally.h"
#include "outputs/tsl_text.h"

namespace {

void PutLe16(TslPacket& packet, unsigned value) {
    packet.push_back(static_cast<std::uint8_t>(value & 0xFF));
    packet.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

// Overwrites bytes that are already there: offset + 1 must lie inside the packet, since the index
// is not checked.
void SetLe16(TslPacket& packet, std::size_t offset, unsigned value) {
    packet[offset] = static_cast<std::uint8_t>(value & 0xFF);
    packet[offset + 1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
}

// PBC (filled in when the packet closes), VER, FLAGS, SCREEN.
void StartPacket(TslPacket& packet, bool bUnicode, int screen) {
    PutLe16(packet, 0);
    packet.push_back(TSL5_VERSION);
    packet.push_back(bUnicode ? TSL5_FLAG_UNICODE : 0);
    PutLe16(packet, static_cast<unsigned>(screen));
}

// Tally 3 (both lamps) gives right 2, text 3, left 1 and brightness 3: 2 + 12 + 16 + 192 = 0xDE.
unsigned Control(int tally) {
    const TslTallies t = MapTally(tally);
    return unsigned(t.nRight) << TSL5_CONTROL_RH_SHIFT |
           unsigned(t.nText) << TSL5_CONTROL_TEXT_SHIFT |
           unsigned(t.nLeft) << TSL5_CONTROL_LH_SHIFT |
           unsigned(TSL_BRIGHTNESS_FULL) << TSL5_CONTROL_BRIGHTNESS_SHIFT;
}

} // namespace

void CTsl5Packer::Add(int index, std::string_view text, int tally) {
    // The text of one display is at most 16 characters, so a message always fits an empty
    // packet; texts ASCII cannot carry go as UTF-16LE.
    const bool bUnicode = !IsAsciiText(text);
    TslPacket& packet = bUnicode ? m_unicode : m_ascii;
    // Goes out as LENGTH, so it must equal the bytes appended below: each router byte becomes one
    // ASCII byte or one UTF-16 unit of two bytes.
    const std::size_t textBytes = bUnicode ? 2 * text.size() : text.size();
    // A packet of exactly 2048 bytes is still allowed. With 38-byte messages (16 characters of
    // UTF-16), 53 make 2020 bytes and the 54th opens a new packet.
    if (!packet.empty() &&
        packet.size() + TSL5_DMSG_HEADER_SIZE + textBytes > TSL5_MAX_PACKET_SIZE) {
        Close(packet);
    }
    if (packet.empty()) {
        StartPacket(packet, bUnicode, m_nScreen);
    }
    PutLe16(packet, static_cast<unsigned>(index));
    PutLe16(packet, Control(tally));
    PutLe16(packet, static_cast<unsigned>(textBytes));
    if (bUnicode) {
        for (const char16_t c : Cp1252ToUtf16(text)) {
            PutLe16(packet, c);
        }
    } else {
        const std::string ascii = TslAsciiText(text);
        packet.insert(packet.end(), ascii.begin(), ascii.end());
    }
}

void CTsl5Packer::Close(TslPacket& packet) {
    // PBC does not count its own two bytes: a 28-byte packet says 26. It is set before framing,
    // which moves offset 0 and must also double a DLE in the count.
    SetLe16(packet, 0, static_cast<unsigned>(packet.size() - 2));
    m_done.push_back(m_bFramed ? Frame(packet) : std::move(packet));
    // A moved-from vector has no guaranteed content; Add relies on empty to start a new header.
    packet.clear();
}

void CTsl5Packer::Finish(std::vector<TslPacket>& out) {
    // Packets leave in the order they were closed, with the last ASCII one ahead of the last
    // UTF-16 one, so displays may not keep the order of Add.
    if (!m_ascii.empty()) {
        Close(m_ascii);
    }
    if (!m_unicode.empty()) {
        Close(m_unicode);
    }
    for (TslPacket& packet : m_done) {
        out.push_back(std::move(packet));
    }
    m_done.clear();
}

TslPacket CTsl5Packer::Frame(const TslPacket& packet) {
    TslPacket framed;
    framed.reserve(packet.size() + packet.size() / 8 + 2);
    framed.push_back(TSL5_DLE);
    framed.push_back(TSL5_STX);
    for (const std::uint8_t byte : packet) {
        framed.push_back(byte);
        // Index 254, for example, has the low byte 0xFE and travels as FE FE 00.
        if (byte == TSL5_DLE) {
            framed.push_back(TSL5_DLE);
        }
    }
    return framed;
}
