/*
 * Parses the lists of crosspoints in the settings. ParseTileList and ParseIndexedList both cut the
 * text at commas through ForEachItem and hand the items to ParseCrosspoint; the indexed form first
 * takes off the number before the equals sign. An item that fails adds one line, quoting it with
 * the reason, to pErrors when that is given, and parsing goes on with the next.
 */
#include "image/display_list.h"

#include "image/person_text.h"

#include <charconv>

namespace {

std::string_view Trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

bool ParseNumber(std::string_view text, int min, int max, int* pValue) {
    text = Trim(text);
    int n = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    // The whole text must be used up, so "12x" fails although from_chars reads 12; a number too
    // big for int fails through ec. *pValue is then left as it was.
    if (text.empty() || ec != std::errc() || ptr != text.data() + text.size() || n < min ||
        n > max) {
        return false;
    }
    *pValue = n;
    return true;
}

// Calls item(text) for each comma-separated, non-blank item.
template <class F> void ForEachItem(std::string_view text, F item) {
    // Blank items vanish: "1/1/1,,2/1/1," yields two items.
    while (!text.empty()) {
        const auto comma = text.find(',');
        const std::string_view one = Trim(text.substr(0, comma));
        if (!one.empty()) {
            item(one);
        }
        if (comma == std::string_view::npos) {
            break;
        }
        text.remove_prefix(comma + 1);
    }
}

} // namespace

bool ParseCrosspoint(std::string_view text, DisplayEntry* pDisplay, std::string* pError) {
    // Filled locally, so *pDisplay changes only when the whole text is valid.
    DisplayEntry display;
    // The label comes off first, so it may hold slashes or more colons: "17/1/2/d:VTR A" leaves
    // "17/1/2/d" to split into four parts.
    const auto colon = text.find(':');
    if (colon != std::string_view::npos) {
        display.strLabel = PersonText(Trim(text.substr(colon + 1)));
        text = text.substr(0, colon);
    }
    std::string_view parts[4];
    int nParts = 0;
    for (;;) {
        const auto slash = text.find('/');
        // Checked before storing, so a fifth part never writes past parts[3]; even the empty one
        // after "1/1/1/d/" is refused.
        if (nParts == 4) {
            *pError = "more than dst/level/group/d";
            return false;
        }
        parts[nParts++] = Trim(text.substr(0, slash));
        if (slash == std::string_view::npos) {
            break;
        }
        text.remove_prefix(slash + 1);
    }
    if (nParts < 3) {
        *pError = "not dst/level/group";
        return false;
    }
    CrosspointWatch& watch = display.watch;
    if (!ParseNumber(parts[0], 1, 1024, &watch.nDst)) {
        *pError = "destination not from 1 to 1024";
        return false;
    }
    if (!ParseNumber(parts[1], 1, 8, &watch.nLevel)) {
        *pError = "level not from 1 to 8";
        return false;
    }
    if (!ParseNumber(parts[2], 1, 8, &watch.nTallyGroup)) {
        *pError = "tally group not from 1 to 8";
        return false;
    }
    if (nParts == 4) {
        if (parts[3] != "d" && parts[3] != "D") {
            *pError = "only /d may follow the tally group";
            return false;
        }
        watch.bDescription = true;
    }
    *pDisplay = display;
    return true;
}

std::vector<DisplayEntry> ParseTileList(std::string_view text, std::vector<std::string>* pErrors) {
    std::vector<DisplayEntry> list;
    ForEachItem(text, [&](std::string_view item) {
        DisplayEntry display;
        std::string error;
        if (ParseCrosspoint(item, &display, &error)) {
            // Only accepted items count: in "x,2/1/1" the second item gets index 0.
            display.nIndex = static_cast<int>(list.size());
            list.push_back(display);
        } else if (pErrors != nullptr) {
            pErrors->push_back("\"" + std::string(item) + "\": " + error);
        }
    });
    return list;
}

std::vector<DisplayEntry> ParseIndexedList(std::string_view text, int maxIndex,
                                          std::vector<std::string>* pErrors) {
    std::vector<DisplayEntry> list;
    ForEachItem(text, [&](std::string_view item) {
        // Only the first equals sign splits, so the label of an indexed item may contain others.
        const auto equals = item.find('=');
        DisplayEntry display;
        std::string error;
        int index = 0;
        if (equals == std::string_view::npos) {
            error = "not index=dst/level/group";
        } else if (!ParseNumber(item.substr(0, equals), 0, maxIndex, &index)) {
            error = "index not from 0 to " + std::to_string(maxIndex);
        } else if (ParseCrosspoint(item.substr(equals + 1), &display, &error)) {
            // The first item with an index stays: in "3=1/1/1,3=2/1/1" the second only sets error
            // and is reported below.
            for (const DisplayEntry& other : list) {
                if (other.nIndex == index) {
                    error = "index " + std::to_string(index) + " given before";
                }
            }
            if (error.empty()) {
                display.nIndex = index;
                list.push_back(display);
                // Ends this item only, passing over the error report below.
                return;
            }
        }
        if (pErrors != nullptr) {
            pErrors->push_back("\"" + std::string(item) + "\": " + error);
        }
    });
    return list;
}
