/*
 * Turns the settings file into the options the web pages start with. Without the section the
 * answer is false and the options stay untouched; with it, a value that cannot be used is reported
 * and then replaced or left out, so reading goes on to the end. The display list comes from three
 * other sections, opened without a problem list so that nothing about them is reported from here.
 */
#include "web/web_section.h"

#include <algorithm>

#include "outputs/tsl_constants.h"
#include "platform/section_settings.h"
#include "wall/wall_constants.h"
#include "web/web_access.h"
#include "web/web_constants.h"

namespace {

// "scheme://host[:port]" items separated by commas; an item that is not an http or https
// origin is reported and left out.
std::vector<std::string> ReadOrigins(const CSectionSettings& section) {
    const std::string list = section.Text("AllowOrigins", "");
    std::vector<std::string> origins;
    std::size_t start = 0;
    // The end is clamped to the size because find gives npos after the last comma; start then
    // becomes size + 1 and ends the loop. "a,b" gives items at 0 and 2, then start is 4, past the
    // size of 3. An empty list or a trailing comma yields an empty item, skipped below.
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
        // A failed parse leaves the address and port unwritten, so the default is parsed to fill
        // both.
        web::ParseListen(web::DEFAULT_LISTEN, &pOptions->strAddress, &pOptions->nPort, &error);
    }

    pOptions->nPerAddress = section.Int("PerAddress", web::PER_ADDRESS, 1, web::MAX_CONNECTIONS);
    pOptions->allowOrigins = ReadOrigins(section);

    pOptions->displays = ListOutputDisplays(file);
    return true;
}

CRosterList ListOutputDisplays(const std::string& file) {
    CRosterSettings settings;
    settings.strMainLabel = CSectionSettings(file, "Display", nullptr).Text("Label", "");
    settings.strTiles = CSectionSettings(file, "Wall", nullptr).Text("Tiles", "");
    settings.nMaxTiles = WALL_MAX_TILES;
    const CSectionSettings tsl(file, "TSL", nullptr);
    settings.strTslDisplays = tsl.Text("Displays", "");
    // The indexes the configured protocol accepts, as the TSL output reads them (5.0 default).
    settings.nTslMaxIndex =
        tsl.Choice("Protocol", {"3.1", "4.0", "5.0"}, 2) == 2 ? TSL5_MAX_INDEX : TSL3_MAX_INDEX;
    return MakeRosterList(settings);
}
