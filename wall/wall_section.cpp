/*
 * Reads the wall's settings into a local set of options, adding a text to the problem list for
 * what cannot be used. The tile list comes first, because without a tile the read ends before the
 * other keys are looked at.
 */
#include "wall/wall_section.h"

#include "platform/section_settings.h"
#include "image/display_list.h"
#include "platform/canvas_wnd.h"
#include "wall/wall_constants.h"

bool ReadWallSection(const std::string& file, WallOptions* pOptions,
                     std::vector<std::string>* pProblems) {
    const CSectionSettings section(file, "Wall", pProblems);
    if (!section.Present()) {
        return false;
    }
    // Filled apart from *pOptions, which therefore stays untouched on both false returns.
    WallOptions options;
    const std::string tiles = section.Text("Tiles", "");
    std::vector<std::string> errors;
    options.tiles = ParseTileList(tiles, &errors);
    for (const std::string& error : errors) {
        // Each item that cannot be used is named on its own; the others are shown.
        pProblems->push_back("[Wall] Tiles=" + error + "; the tile is left out.");
    }
    // A list of 300 parsed tiles gives one problem here and keeps the first 256, in their order.
    if (static_cast<int>(options.tiles.size()) > WALL_MAX_TILES) {
        section.Problem("Tiles", std::to_string(options.tiles.size()) + " tiles",
                        "more than " + std::to_string(WALL_MAX_TILES) + " tiles",
                        "the first " + std::to_string(WALL_MAX_TILES), true);
        options.tiles.resize(WALL_MAX_TILES);
    }
    if (options.tiles.empty()) {
        pProblems->push_back("[Wall] Tiles=" + tiles + ": no tile to show; no wall is shown.");
        return false;
    }
    options.nColumns = section.Int("Columns", 0, 0, WALL_MAX_COLUMNS);
    options.bFullScreen = section.Bool("FullScreen", false);
    // The upper bound is the screen count itself, not one less, since screens count from 1 and 0
    // means the primary one.
    options.nScreen = section.Int("Screen", 0, 0, GetScreenCount());
    options.bStayOnTop = section.Bool("StayOnTop", false);
    options.bPosition =
        section.Position("Position", &options.ptPosition, "the centre of the screen");
    options.bSize = section.Extent("Size", &options.szSize, WALL_MIN_SIZE, WALL_MAX_SIZE,
                                   "240 x 135 pixels a tile");
    // One stale policy for every output: the wall follows [Display] StaleTally.
    if (section.Has("StaleTally")) {
        // Reported only: the value is not stored and the wall is still shown.
        section.Problem("StaleTally", section.Text("StaleTally", ""),
                        "the wall follows [Display] StaleTally like every output",
                        "[Display] StaleTally");
    }
    *pOptions = std::move(options);
    return true;
}
