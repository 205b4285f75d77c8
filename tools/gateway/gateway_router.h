// The gateway's own copy of the router's memory: the 32 KB image it downloads to a display,
// with the few encoders the demo needs (prefixes, names, crosspoints, tally blocks), and the
// 16-character source descriptions it sends after the download.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tools/gateway/gateway_constants.h"

class CGatewayRouter {
public:
    CGatewayRouter();

    const std::uint8_t* Data() const { return m_abImage.data(); }
    // Replaces the whole image; false (and nothing changed) unless exactly 32768 bytes.
    bool Load(const std::vector<std::uint8_t>& bytes);

    // Copies bytes into the image at an image offset; bytes past its end are dropped.
    void Write(std::size_t offset, const std::uint8_t* data, std::size_t n);

    // Prefix 0-15 lives in bank 0's table, 16-31 in bank 1's.
    void SetPrefix(int prefix, const char* text);
    void SetExtendedNaming(bool bOn);
    bool IsExtendedNaming() const { return m_abImage[EXTENDED_FLAG_OFFSET] != 0; }
    // Encodes prefix and number into the source's name entry, as the current naming mode reads
    // it back. Returns false when the mode cannot express them.
    bool SetName(int source, int prefix, int number);

    void SetCrosspoint(int dst, int level, int source);
    int Crosspoint(int dst, int level) const;

    // Rewrites the group's tally block of the source's bank. Returns false when more than 16
    // bytes of the expanded table would be non-zero (the block cannot hold them).
    bool SetTally(int source, int group, int value);
    int Tally(int source, int group) const;

    void SetDescription(int source, const std::string& text);
    const std::map<int, std::string>& Descriptions() const { return m_mapDescriptions; }

    // Image offsets of the regions, for the writes that mirror a change to the display.
    static std::size_t CrosspointOffset(int dst, int level);
    static std::size_t TallyBlockOffset(int source, int group);

private:
    using TallyTable = std::array<std::uint8_t, TALLY_TABLE_SIZE>;
    TallyTable ExpandTally(std::size_t block) const;

    std::array<std::uint8_t, IMAGE_SIZE> m_abImage{};
    std::map<int, std::string> m_mapDescriptions; // source number -> text (at most 16 bytes)
};
