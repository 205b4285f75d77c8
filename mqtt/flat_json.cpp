/*
 * Parses the text of one JSON object without nesting into a map of its members, and escapes text
 * for use inside a JSON string. ParseFlatJson drives a CReader, whose methods share one position
 * that moves through the text from left to right; each takes what it recognises and answers false
 * at what does not fit. A key or value that fails ends the parse with no result, dropping the
 * members gathered so far. AppendJsonString works apart from the reader.
 */
#include "mqtt/flat_json.h"

#include <cstdio>

#include "image/person_text.h"

namespace {

// Holds a view, not a copy, so the text must outlive the reader. After a failed String or Value
// the position may stand inside a token, so the reader is of no further use then.
class CReader {
public:
    explicit CReader(std::string_view text) : m_text(text) {}

    void Blanks() {
        while (m_at < m_text.size() && (m_text[m_at] == ' ' || m_text[m_at] == '\t' ||
                                        m_text[m_at] == '\n' || m_text[m_at] == '\r')) {
            ++m_at;
        }
    }
    // Blanks are skipped even when c is not there, but nothing else is, so a caller can try '}'
    // first and then go on to read a key.
    bool Take(char c) {
        Blanks();
        if (m_at < m_text.size() && m_text[m_at] == c) {
            ++m_at;
            return true;
        }
        return false;
    }
    // Skips no blanks and does not look at what follows the word: "truex" passes here, and the
    // parse then fails at the x, which is neither a comma nor a closing brace.
    bool Word(std::string_view word) {
        if (m_text.substr(m_at, word.size()) == word) {
            m_at += word.size();
            return true;
        }
        return false;
    }
    static int Hex(char c) {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }
    bool String(std::string* pOut) {
        if (!Take('"')) {
            return false;
        }
        std::string out;
        while (m_at < m_text.size()) {
            const char c = m_text[m_at++];
            if (c == '"') {
                *pOut = std::move(out);
                // Checked on the finished string, because a multi-byte character is gathered one
                // byte at a time.
                return IsUtf8(*pOut);
            }
            // JSON allows control characters only in escaped form. The cast keeps UTF-8 bytes from
            // 0x80 up from counting as negative where char is signed.
            if (static_cast<unsigned char>(c) < 0x20) {
                return false;
            }
            if (c != '\\') {
                out += c;
                continue;
            }
            if (m_at >= m_text.size()) {
                return false;
            }
            const char e = m_text[m_at++];
            switch (e) {
            case '"':
            case '\\':
            case '/':
                out += e;
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                // The loop below reads four digits without looking at the end of the text.
                if (m_at + 4 > m_text.size()) {
                    return false;
                }
                int cp = 0;
                for (int i = 0; i < 4; ++i) {
                    const int h = Hex(m_text[m_at++]);
                    if (h < 0) {
                        return false;
                    }
                    cp = cp * 16 + h;
                }
                if (cp >= 0xD800 && cp <= 0xDFFF) {
                    return false; // no character the router's code page holds
                }
                AppendUtf8(out, static_cast<char32_t>(cp));
                break;
            }
            default:
                return false;
            }
        }
        return false;
    }
    bool Value(CJsonValue* pValue) {
        Blanks();
        if (m_at >= m_text.size()) {
            return false;
        }
        const char c = m_text[m_at];
        if (c == '"') {
            pValue->eKind = CJsonValue::EKind::STRING;
            return String(&pValue->strText);
        }
        if (Word("true") || Word("false")) {
            pValue->eKind = CJsonValue::EKind::BOOL;
            // Word has already moved on, but c still holds the first letter and tells true from
            // false.
            pValue->bValue = c == 't';
            return true;
        }
        if (Word("null")) {
            pValue->eKind = CJsonValue::EKind::NUL;
            return true;
        }
        const std::size_t start = m_at;
        while (m_at < m_text.size() &&
               std::string_view("+-0123456789.eE").find(m_text[m_at]) != std::string_view::npos) {
            ++m_at;
        }
        // A nested object or array ends here: its opening bracket is no number character.
        if (m_at == start) {
            return false;
        }
        pValue->eKind = CJsonValue::EKind::NUMBER;
        pValue->strText = std::string(m_text.substr(start, m_at - start));
        return true;
    }
    bool AtEnd() {
        Blanks();
        return m_at == m_text.size();
    }

private:
    std::string_view m_text;
    std::size_t m_at = 0;
};

} // namespace

std::optional<std::map<std::string, CJsonValue>> ParseFlatJson(std::string_view text,
                                                               std::size_t maxBytes) {
    if (text.size() > maxBytes) {
        return std::nullopt;
    }
    CReader r(text);
    std::map<std::string, CJsonValue> members;
    if (!r.Take('{')) {
        return std::nullopt;
    }
    // An empty object is valid and gives an empty map, which is not the same as no result.
    if (!r.Take('}')) {
        do {
            std::string key;
            CJsonValue value;
            // After a comma a key must follow, so a trailing comma as in {"a":1,} is refused.
            if (!r.String(&key) || !r.Take(':') || !r.Value(&value)) {
                return std::nullopt;
            }
            // When a key comes twice, the later value replaces the earlier one.
            members[key] = std::move(value);
        } while (r.Take(','));
        if (!r.Take('}')) {
            return std::nullopt;
        }
    }
    if (!r.AtEnd()) {
        return std::nullopt;
    }
    return members;
}

void AppendJsonString(std::string& out, std::string_view utf8) {
    for (const char c : utf8) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", u);
            out += esc;
        } else {
            out += c;
        }
    }
}
