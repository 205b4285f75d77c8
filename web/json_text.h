// Text for the browser: the router's 8-bit names as JSON strings in UTF-8, and the messages
// the pages receive. Router text is Windows-1252, one byte one character; JSON is UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace web {

// Appends bytes, read as Windows-1252, to out as the contents of a JSON string (no quotes).
void AppendJsonCp1252(std::string& out, std::string_view bytes);
// Appends text to out as a JSON string's contents: as UTF-8 when it is valid UTF-8 (a label
// typed in a UTF-8 editor), otherwise as Windows-1252.
void AppendJsonLabel(std::string& out, std::string_view text);

// One display as the pages show it, its tally as the display decided to show it (dimmed and
// hatched when "dim" is there):
// {"n":1,"label":"CAM 1","src":9,"name":"VTR001","tally":1}
std::string DisplayJson(int number, std::string_view label, int source, std::string_view name,
                        int tally, bool bDim = false);
// The link's liveness: {"t":"link","live":false,"down":12.5} (down: seconds since it was
// last live).
std::string LinkJson(bool live, double downSeconds);

} // namespace web
