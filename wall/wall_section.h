// The [Wall] section of the settings file: the tiles of the wall of displays and how its
// window is shown. An absent section means no wall.
#pragma once

#include <string>
#include <vector>

#include "wall/wall_options.h"

// Reads [Wall] from the file into *pOptions; false when there is no wall to show (no section,
// or no tile that can be used). Each value that cannot be used adds one problem.
bool ReadWallSection(const std::string& file, WallOptions* pOptions,
                     std::vector<std::string>* pProblems);
