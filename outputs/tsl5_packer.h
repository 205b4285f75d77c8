// TSL 5.0 packets: display messages gathered into packets of at most 2048 bytes. FLAGS bit 0
// (UTF-16LE text) holds for a whole packet, so texts that ASCII can carry and texts that need
// UTF-16 fill two packets of their own. On TCP every packet is framed with DLE STX and each
// DLE inside it is doubled.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

using TslPacket = std::vector<std::uint8_t>;

class CTsl5Packer {
public:
    CTsl5Packer(int screen, bool bFramed) : m_nScreen(screen), m_bFramed(bFramed) {}

    // One display: index, router text (Windows-1252 bytes) and the 2-bit tally value.
    void Add(int index, std::string_view text, int tally);
    // Closes the packets in progress and moves every finished packet into out, in order.
    void Finish(std::vector<TslPacket>& out);

    // A packet with its DLE STX start and DLE stuffing, as it goes on a TCP stream.
    static TslPacket Frame(const TslPacket& packet);

private:
    void Close(TslPacket& packet);

    int m_nScreen;
    bool m_bFramed;
    TslPacket m_ascii;   // in progress, 8-bit text
    TslPacket m_unicode; // in progress, UTF-16LE text
    std::vector<TslPacket> m_done;
};
