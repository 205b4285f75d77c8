// Writing router state learnt from a broker into a router image, at the places the gateway's
// messages would put it, so that the image reads back exactly what the hub's image read:
// the routed source of a crosspoint, a source's short name (prefix and number), its tallies
// and its description. Only bytes that differ are written; the offsets written are gathered
// so that one read can tell the readers what changed.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "image/description_table.h"
#include "image/router_image.h"

class CImageWriter {
public:
    void SetCrosspoint(RouterImage& image, int level, int dst, int source);
    // The name as the window shows it (Windows-1252 bytes): up to four prefix characters and
    // three digits, or seven dots for no name. False when it is not a name the image can hold
    // (or no prefix entry is free); nothing is written then.
    bool SetName(RouterImage& image, int source, std::string_view name);
    // The tallies of one group's sources in one bank (numbers 1-512 or 513-1024), by source;
    // absent sources have none.
    void SetTallies(RouterImage& image, int group, int bank, const std::map<int, int>& values);
    // A 16-byte description (shorter is filled with zero bytes); empty: never described.
    // True when the entry changed.
    bool SetDescription(DescriptionTable& table, int source, std::string_view text);

    // The image offsets written since the last Take: [*pFirst, *pEnd); false when none.
    bool TakeRange(int* pFirst, int* pEnd);

private:
    void Write(RouterImage& image, int offset, const std::uint8_t* data, int count);
    int PrefixFor(RouterImage& image, std::string_view text);

    static constexpr int PREFIX_SLOTS = PREFIXES_PER_BANK; // bank-0 entries 1-15 are used
    std::string m_prefix[PREFIX_SLOTS];
    int m_uses[PREFIX_SLOTS] = {};
    std::map<int, int> m_prefixOf; // source -> prefix entry its name uses
    int m_first = -1;
    int m_end = -1;
};
