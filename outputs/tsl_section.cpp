/*
 * Fills a TslConfig from the settings file. The protocol is read before the display list because
 * it sets the highest index a display may have. The address comes last, so mistakes in the other
 * settings are reported even when there is no usable receiver; the config is then partly filled
 * although the result is false.
 */
#include "outputs/tsl_section.h"

#include <cctype>
#include <charconv>

#include "image/display_list.h"
#include "platform/host_port.h"
#include "platform/output_socket.h"
#include "platform/section_settings.h"
#include "wall/wall_constants.h"

namespace {

constexpr const char* TSL_SECTION = "TSL";

// The cast to unsigned char matters: std::tolower is undefined for negative values, which a plain
// char above 0x7F can have.
std::string Lower(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

std::string Join(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items) {
        text += (text.empty() ? "" : "; ") + item;
    }
    return text;
}

// Appends to pConfig->displays without clearing it, so the list must come in empty: the main case
// records position 0 as its display. eProtocol must already be set.
void ReadDisplays(const CSectionSettings& section, const CrosspointWatch& mainWatch,
                  TslConfig* pConfig) {
    const int maxIndex = pConfig->eProtocol == TslProtocol::V50 ? TSL5_MAX_INDEX : TSL3_MAX_INDEX;
    const std::string value = section.Text("Displays", "main");
    std::vector<std::string> errors;
    // An empty value counts as "main", and the keywords match in either case.
    if (value.empty() || Lower(value) == "main") {
        pConfig->displays.push_back({0, mainWatch});
        // This is a position in displays, not a TSL index; the other two forms leave it untouched.
        pConfig->nMainDisplay = 0;
        return;
    }
    if (Lower(value) == "wall") {
        // The wall's own tile list; the wall reports its own mistakes.
        const CSectionSettings wall(section.File(), "Wall", nullptr);
        std::vector<DisplayEntry> tiles = ParseTileList(wall.Text("Tiles", ""), nullptr);
        // The tiles the wall keeps, no more (it reports the rest).
        if (tiles.size() > std::size_t(WALL_MAX_TILES)) {
            tiles.resize(std::size_t(WALL_MAX_TILES));
        }
        for (std::size_t i = 0; i < tiles.size(); ++i) {
            // The tile's position becomes its index, so 3.1 and 4.0 take at most 127 tiles (0 to
            // 126). The loop ends at the first tile beyond that, which gives one report instead of
            // one per tile.
            if (static_cast<int>(i) > maxIndex) {
                section.Problem("Displays", value,
                                "the wall has more tiles than the protocol has indexes (0 to " +
                                    std::to_string(maxIndex) + ")",
                                "the first " + std::to_string(maxIndex + 1) + " tiles");
                break;
            }
            pConfig->displays.push_back({static_cast<int>(i), tiles[i].watch});
        }
        // An empty wall is reported but does not stop the output; the config just carries no
        // displays.
        if (tiles.empty()) {
            section.Problem("Displays", value, "the [Wall] section has no tiles", "no display");
        }
        return;
    }
    for (const DisplayEntry& d : ParseIndexedList(value, maxIndex, &errors)) {
        pConfig->displays.push_back({d.nIndex, d.watch});
    }
    // The mistakes of all items go into one report, joined with semicolons, while the items that
    // could be read stay in the list.
    if (!errors.empty()) {
        section.Problem("Displays", value, Join(errors), "the other items", true);
    }
}

} // namespace

bool ReadTslSection(const std::string& file, const CrosspointWatch& mainWatch, TslConfig* pConfig,
                    std::vector<std::string>* pProblems) {
    const CSectionSettings section(file, TSL_SECTION, pProblems);
    if (!section.Present()) {
        return false;
    }
    static constexpr TslProtocol kProtocols[] = {TslProtocol::V31, TslProtocol::V40,
                                                 TslProtocol::V50};
    // Choice returns a position that indexes kProtocols, so the array and the list of names must
    // keep the same order; 2 is the default, 5.0.
    pConfig->eProtocol = kProtocols[section.Choice("Protocol", {"3.1", "4.0", "5.0"}, 2)];
    pConfig->eTransport = section.Choice("Transport", {"udp", "tcp"}, 0) == 1
                              ? OutputTransport::TCP
                              : OutputTransport::UDP;
    pConfig->nScreen = section.Int("Screen", 0, 0, TSL5_MAX_SCREEN);
    pConfig->bOnePerPacket = section.Choice("Packet", {"many", "one"}, 0) == 1;
    ReadDisplays(section, mainWatch, pConfig);
    const std::string address = section.Text("Address", "");
    if (!ParseHostPort(address, &pConfig->strHost, &pConfig->nPort)) {
        section.Problem("Address", address, "not a receiver's host:port", "no TSL output");
        return false;
    }
    return true;
}
