// The [Web] section and what the web pages take from the other sections: [Display]'s
// StaleTally, [Wall]'s tiles and [TSL]'s displays (those sections report their own problems).
#pragma once

#include <string>
#include <vector>

#include "web/web_pages.h"

// False when the file has no [Web] section (no server at all).
bool ReadWebSection(const std::string& file, std::vector<std::string>* pProblems,
                    web::CWebOptions* pOptions);

// The displays beyond the main window's crosspoint that the outputs number, in their order:
// the wall's tiles, then the TSL displays, each with its label. The web pages and the broker
// number them alike (the main window's crosspoint is display 1).
std::vector<web::CWebDisplay> ListOutputDisplays(const std::string& file);
