// Lists of monitored crosspoints as the settings file writes them, for the wall, TSL output
// and the web page:
//   one crosspoint   dst/level/group, "/d" after it for the description, ":Label" at the end
//                    (17/1/2/d:VTR A): destination 1-1024, level 1-8, tally group 1-8
//   a tile list      crosspoints separated by commas; tile n is the n-th (from 0)
//   an indexed list  index=crosspoint items separated by commas (0=1/1/1, 5=2/1/1/d)
// A label runs to the next comma and is trimmed. Items that cannot be used are left out and
// described in the errors, so the caller can report them and go on with the rest.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "image/crosspoint_model.h"

struct DisplayEntry {
    int nIndex = 0;
    CrosspointWatch watch;
    std::string strLabel;
};

// One crosspoint with its optional label; false with the reason in *pError.
bool ParseCrosspoint(std::string_view text, DisplayEntry* pDisplay, std::string* pError);
std::vector<DisplayEntry> ParseTileList(std::string_view text, std::vector<std::string>* pErrors);
// Indexes from 0 to maxIndex; an index given twice keeps its first item.
std::vector<DisplayEntry> ParseIndexedList(std::string_view text, int maxIndex,
                                          std::vector<std::string>* pErrors);
