// Reading the small flat JSON objects the hub publishes ({"name": "CAM001", "description":
// null}, {"state": "live", "live": true, ...}): string, number, true/false/null members, no
// nesting. Anything else is refused whole, so a garbled message is never half taken.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

struct CJsonValue {
    enum class EKind { STRING, NUMBER, BOOL, NUL };
    EKind eKind = EKind::NUL;
    std::string strText; // the string's contents (UTF-8), or the number as written
    bool bValue = false;
};

// The members of one flat object, or nothing when text is not one (or longer than maxBytes).
std::optional<std::map<std::string, CJsonValue>> ParseFlatJson(std::string_view text,
                                                               std::size_t maxBytes = 4096);

// Appends text (UTF-8) as the contents of a JSON string.
void AppendJsonString(std::string& out, std::string_view utf8);
