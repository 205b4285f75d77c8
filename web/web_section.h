// The [Web] section and what the web pages take from the other sections: [Display]'s
// StaleTally, [Wall]'s tiles and [TSL]'s displays (those sections report their own problems).
#pragma once

#include <string>
#include <vector>

#include "web/web_pages.h"

// False when the file has no [Web] section (no server at all).
bool ReadWebSection(const std::string& file, std::vector<std::string>* pProblems,
                    web::CWebOptions* pOptions);

// The displays that the outputs number, read from the settings that list them ([Display]
// Label for display 1, [Wall] Tiles, [TSL] Displays and Protocol): the web pages and the
// broker number and label them alike (see image/display_roster.h).
CRosterList ListOutputDisplays(const std::string& file);
