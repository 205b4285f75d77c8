/*
 * Decides whether a request's Host names this server and whether a page's Origin may open a
 * WebSocket. Both headers are first parsed into a lower-case host without brackets and a numeric
 * port, so the checks are plain comparisons. Text that does not parse is never matched against the
 * names or the allow list.
 */
#include "web/web_access.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <climits>

namespace web {

namespace {

// ASCII letters only, independent of the locale.
std::string Lower(std::string_view text) {
    std::string s(text);
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return s;
}

bool ParsePort(std::string_view text, int* pPort) {
    int n = -1;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    // The whole text must be the number: "80a" stops early and fails, "-1" parses but is out of
    // range. Port 0 passes.
    if (text.empty() || text.size() > 5 || ec != std::errc() || ptr != text.data() + text.size() ||
        n < 0 || n > 65535) {
        return false;
    }
    *pPort = n;
    return true;
}

// A host name or address as it may stand in a Host: letters, digits, dots, dashes,
// underscores; in brackets also colons (IPv6).
bool HostChars(std::string_view host, bool bBracketed) {
    if (host.empty() || host.size() > 255) {
        return false;
    }
    // Capitals are not accepted, so the text must have gone through Lower first.
    return std::all_of(host.begin(), host.end(), [bBracketed](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
               c == '_' || (bBracketed && c == ':');
    });
}

int DefaultPort(std::string_view scheme) {
    return scheme == "https" ? 443 : 80;
}

} // namespace

bool ParseHostPort(std::string_view text, std::string* pHost, int* pPort) {
    // host and port are views into this string, so it has to outlive them; the caller gets a copy.
    const std::string s = Lower(text);
    std::string_view host = s;
    std::string_view port;
    bool bBracketed = false;
    if (!s.empty() && s.front() == '[') {
        const auto close = s.find(']');
        if (close == std::string::npos) {
            return false;
        }
        // "[::1]:8080" gives host "::1" and, from the rest ":8080", port "8080". Anything but a
        // colon after the bracket is refused.
        host = std::string_view(s).substr(1, close - 1);
        const std::string_view rest = std::string_view(s).substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') {
                return false;
            }
            port = rest.substr(1);
        }
        bBracketed = true;
    } else if (const auto colon = s.find(':'); colon != std::string::npos) {
        // Splits at the first colon, so an IPv6 address without brackets fails: "fe80::1" leaves
        // ":1" as its port.
        host = std::string_view(s).substr(0, colon);
        port = std::string_view(s).substr(colon + 1);
    }
    int nPort = -1;
    // "host:" with nothing after the colon is refused. HostChars comes first and rejects an empty
    // host, so back() is not reached on an empty string.
    if (!HostChars(host, bBracketed) || (!port.empty() && !ParsePort(port, &nPort)) ||
        (port.empty() && s.back() == ':')) {
        return false;
    }
    *pHost = std::string(host);
    *pPort = nPort;
    return true;
}

bool ParseOrigin(std::string_view text, std::string* pScheme, std::string* pHost, int* pPort) {
    const auto sep = text.find("://");
    if (sep == std::string_view::npos) {
        return false;
    }
    const std::string scheme = Lower(text.substr(0, sep));
    if (scheme != "http" && scheme != "https") {
        return false;
    }
    std::string_view rest = text.substr(sep + 3);
    // One trailing slash is tolerated. A longer path stays in the text and fails as host or port
    // characters.
    if (!rest.empty() && rest.back() == '/') {
        rest.remove_suffix(1);
    }
    int nPort = -1;
    if (!ParseHostPort(rest, pHost, &nPort)) {
        return false;
    }
    *pScheme = scheme;
    *pPort = nPort < 0 ? DefaultPort(scheme) : nPort;
    return true;
}

std::string NormalOrigin(std::string_view text) {
    std::string scheme, host;
    int nPort = 0;
    if (!ParseOrigin(text, &scheme, &host, &nPort)) {
        return {};
    }
    if (host.find(':') != std::string::npos) {
        host = "[" + host + "]";
    }
    return scheme + "://" + host +
           (nPort == DefaultPort(scheme) ? "" : ":" + std::to_string(nPort));
}

// Names are lowered here, but origins are kept as given: they must already be in NormalOrigin's
// form, or OriginAllowed will not find them.
CWebAccess::CWebAccess(std::vector<std::string> names, std::vector<std::string> allowOrigins)
    : m_allowOrigins(std::move(allowOrigins)) {
    for (const std::string& name : names) {
        m_names.push_back(Lower(name));
    }
}

std::vector<std::string> CWebAccess::MachineNames() {
    std::vector<std::string> names = {"localhost"};
    char buf[HOST_NAME_MAX + 1] = {};
    // One byte less than the buffer, which is zeroed, so the name stays terminated even if cut
    // short.
    if (gethostname(buf, sizeof buf - 1) == 0 && buf[0] != '\0') {
        names.emplace_back(buf);
        names.push_back(std::string(buf) + ".local");
    }
    return names;
}

bool CWebAccess::HostAllowed(std::string_view host, std::string_view localAddress) const {
    std::string name;
    int nPort = 0;
    if (!ParseHostPort(host, &name, &nPort)) {
        return false;
    }
    // The parsed name has no brackets, so an IPv6 localAddress must come without them too.
    return name == Lower(localAddress) ||
           std::find(m_names.begin(), m_names.end(), name) != m_names.end();
}

bool CWebAccess::OriginAllowed(std::string_view origin, std::string_view host) const {
    if (origin.empty()) {
        return true;
    }
    std::string scheme, originHost, hostName;
    int nOriginPort = 0, nHostPort = 0;
    if (!ParseOrigin(origin, &scheme, &originHost, &nOriginPort)) {
        return false;
    }
    if (ParseHostPort(host, &hostName, &nHostPort) && originHost == hostName &&
        nOriginPort == (nHostPort < 0 ? DefaultPort(scheme) : nHostPort)) {
        return true;
    }
    const std::string normal = NormalOrigin(origin);
    return std::find(m_allowOrigins.begin(), m_allowOrigins.end(), normal) != m_allowOrigins.end();
}

} // namespace web
