#include "web/web_section.h"

#include <algorithm>
#include <cctype>

#include "image/display_list.h"
#include "outputs/tsl_constants.h"
#include "platform/section_settings.h"
#include "wall/wall_constants.h"
#include "web/web_access.h"
#include "web/web_constants.h"

namespace {

std::string CrosspointText(const CrosspointWatch& watch) {
    return "Dst " + std::to_string(watch.nDst) + " Level " + std::to_string(watch.nLevel);
}

// "scheme://host[:port]" items separated by commas; an item that is not an http or https
// origin is reported and left out.
std::vector<std::string> ReadOrigins(const CSectionSettings& section) {
    const std::string list = section.Text("AllowOrigins", "");
    std::vector<std::string> origins;
    std::size_t start = 0;
    while (start <= list.size()) {
        const std::size_t end = std::min(list.find(',', start), list.size());
        std::string item = list.substr(start, end - start);
        item.erase(0, item.find_first_not_of(" \t"));
        item.erase(item.find_last_not_of(" \t") + 1);
        if (!item.empty()) {
            const std::string origin = web::NormalOrigin(item);
            if (origin.empty()) {
                section.Problem("AllowOrigins", item, "not an origin like http://host:port",
                                "nothing");
            } else {
                origins.push_back(origin);
            }
        }
        start = end + 1;
    }
    return origins;
}

} // namespace

bool ReadWebSection(const std::string& file, std::vector<std::string>* pProblems,
                    web::CWebOptions* pOptions) {
    CSectionSettings section(file, "Web", pProblems);
    if (!section.Present()) {
        return false;
    }
    const std::string listen = section.Text("Listen", web::DEFAULT_LISTEN);
    std::string error;
    if (!web::ParseListen(listen, &pOptions->strAddress, &pOptions->nPort, &error)) {
        section.Problem("Listen", listen, error, web::DEFAULT_LISTEN);
        web::ParseListen(web::DEFAULT_LISTEN, &pOptions->strAddress, &pOptions->nPort, &error);
    }

    pOptions->nPerAddress = section.Int("PerAddress", web::PER_ADDRESS, 1, web::MAX_CONNECTIONS);
    pOptions->allowOrigins = ReadOrigins(section);

    pOptions->displays = ListOutputDisplays(file);
    return true;
}

std::vector<web::CWebDisplay> ListOutputDisplays(const std::string& file) {
    std::vector<web::CWebDisplay> displays;
    const CSectionSettings wall(file, "Wall", nullptr);
    const std::vector<DisplayEntry> tiles = ParseTileList(wall.Text("Tiles", ""), nullptr);
    // The tiles the wall keeps, no more: the pages number what the other outputs show.
    for (std::size_t i = 0; i < tiles.size() && i < std::size_t(WALL_MAX_TILES); ++i) {
        const DisplayEntry& tile = tiles[i];
        displays.push_back(
            {tile.strLabel.empty() ? "Tile " + std::to_string(i + 1) : tile.strLabel, tile.watch});
    }

    // TSL displays beyond the wall and the main crosspoint, which are listed already.
    const CSectionSettings tsl(file, "TSL", nullptr);
    const std::string list = tsl.Text("Displays", "");
    std::string word = list;
    for (char& c : word) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    // The indexes the configured protocol accepts, as the TSL output reads them (5.0 default).
    const bool bV5 = tsl.Choice("Protocol", {"3.1", "4.0", "5.0"}, 2) == 2;
    if (word != "wall" && word != "main" && !list.empty()) {
        for (const DisplayEntry& item :
             ParseIndexedList(list, bV5 ? TSL5_MAX_INDEX : TSL3_MAX_INDEX, nullptr)) {
            displays.push_back(
                {"TSL " + std::to_string(item.nIndex) + ": " + CrosspointText(item.watch),
                 item.watch});
        }
    }
    return displays;
}
