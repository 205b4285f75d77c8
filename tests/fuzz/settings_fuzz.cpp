// Feeds arbitrary bytes, as a whole settings file, through the reader of every extension's
// section ([Display], [Wall], [TSL], [Web]): no crash, no value cut short, every item that is
// left out accounted for by a problem naming its section, and every list within its limits.
// The whole-file check of the same bytes names the file in every finding and folds alike ones,
// and folding the sections' problems keeps the first of each and loses none without a count.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/settings.h"
#include "app/settings_check.h"
#include "display/display_options.h"
#include "outputs/tsl_section.h"
#include "platform/profile.h"
#include "platform/section_settings.h"
#include "wall/wall_constants.h"
#include "wall/wall_section.h"
#include "web/web_section.h"

namespace {

void Check(bool bOk, const char* what) {
    if (!bOk) {
        std::fprintf(stderr, "settings fuzz: %s\n", what);
        std::abort();
    }
}

// One file per process, rewritten for every input.
const std::string& FuzzFile() {
    static const std::string path = [] {
        char name[] = "/tmp/tavrin-settings-fuzz-XXXXXX";
        const int fd = ::mkstemp(name);
        if (fd >= 0) {
            ::close(fd);
        }
        return std::string(name);
    }();
    return path;
}

std::size_t NonBlankItems(std::string_view list) {
    std::size_t n = 0;
    while (!list.empty()) {
        const std::size_t comma = list.find(',');
        const std::string_view item = list.substr(0, comma);
        n += item.find_first_not_of(" \t") != std::string_view::npos ? 1 : 0;
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    }
    return n;
}

std::size_t Starting(const std::vector<std::string>& problems, const std::string& prefix) {
    std::size_t n = 0;
    for (const std::string& p : problems) {
        n += p.rfind(prefix, 0) == 0 ? 1 : 0;
    }
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& file = FuzzFile();
    if (std::FILE* f = std::fopen(file.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    } else {
        return 0;
    }
    std::vector<std::string> problems;

    // Values are read whole: as long as the file can hold.
    const CSectionSettings wallSection(file, "Wall", &problems);
    const std::string tiles = wallSection.Text("Tiles", "");
    Check(tiles == GetPrivateProfileString("Wall", "Tiles", "", file, size + 2),
          "[Wall] Tiles= read short");

    const CSectionSettings display(file, DISPLAY_SECTION, &problems);
    if (display.Present()) {
        const DisplayOptions options = ReadDisplayOptions(display, 2);
        Check(options.nScreen >= 0 && options.nScreen <= 2, "[Display] Screen out of range");
    }

    WallOptions wall;
    const bool bWall = ReadWallSection(file, &wall, &problems);
    Check(wall.tiles.size() <= std::size_t(WALL_MAX_TILES), "more tiles than the wall keeps");
    Check(!bWall || !wall.tiles.empty(), "a wall without tiles");
    if (bWall && wall.tiles.size() < std::size_t(WALL_MAX_TILES)) {
        // Each tile left out is a problem of its own.
        Check(wall.tiles.size() + Starting(problems, "[Wall] Tiles=") >= NonBlankItems(tiles),
              "a tile left out without a word");
    }

    TslConfig tsl;
    if (ReadTslSection(file, {}, &tsl, &problems)) {
        Check(tsl.nPort >= 1 && tsl.nPort <= 65535 && !tsl.strHost.empty(), "a bad receiver");
        const int maxIndex = tsl.eProtocol == TslProtocol::V50 ? TSL5_MAX_INDEX : TSL3_MAX_INDEX;
        std::set<int> indexes;
        for (const TslDisplay& d : tsl.displays) {
            Check(d.nIndex >= 0 && d.nIndex <= maxIndex, "a TSL index out of range");
            Check(indexes.insert(d.nIndex).second, "a TSL index twice");
        }
    }

    web::CWebOptions webOptions;
    if (ReadWebSection(file, &problems, &webOptions)) {
        Check(webOptions.nPort >= 0 && webOptions.nPort <= 65535, "a bad web port");
        Check(webOptions.displays.displays.size() <= wall.tiles.size() + std::size_t(TSL5_MAX_INDEX) + 1,
              "more web displays than the outputs carry");
    }

    const CSettingsCheck check = CheckSettingsFile(file, IP_CHARS_FROM_OPTION_FILE);
    for (const std::string& finding : check.findings) {
        Check(finding.rfind(file, 0) == 0, "a finding that names no file");
    }
    // At most a few of each kind and one line for the rest: never one line per bad line.
    Check(check.findings.size() <= 64, "findings not folded");
    Check(check.eText == EProfileText::Ok || check.findings.size() == 1,
          "a file that is no text reported more than once");

    const std::vector<std::string> folded = FoldProblems(problems);
    Check(folded.size() <= problems.size(), "folding added problems");
    Check(problems.empty() || folded.front().rfind(problems.front(), 0) == 0,
          "folding lost the first problem");
    std::size_t nCounted = 0;
    for (const std::string& p : folded) {
        const std::size_t at = p.rfind(" (and ");
        if (at != std::string::npos && p.size() > 14 &&
            p.compare(p.size() - 14, 14, " more like it)") == 0) {
            std::string digits = p.substr(at + 6, p.size() - 14 - at - 6);
            std::erase(digits, ',');
            nCounted += static_cast<std::size_t>(std::strtoull(digits.c_str(), nullptr, 10));
        }
    }
    Check(folded.size() + nCounted >= problems.size(), "problems folded away without a count");

    for (const std::string& p : problems) {
        Check(p.rfind("[Display] ", 0) == 0 || p.rfind("[Wall] ", 0) == 0 ||
                  p.rfind("[TSL] ", 0) == 0 || p.rfind("[Web] ", 0) == 0,
              "a problem that names no section");
    }
    return 0;
}
