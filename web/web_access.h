// Which requests the pages answer: the Host a request names and, on a WebSocket upgrade, the
// Origin of the page that opens it. A web page from elsewhere that a studio user happens to
// open must not read the tallies (its WebSocket carries its own Origin), and a name that an
// attacker's DNS points at this machine must not either (its requests carry that name as Host).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace web {

// "host", "host:port", "[v6]" or "[v6]:port" (a Host header), lower case; port -1 when absent.
bool ParseHostPort(std::string_view text, std::string* pHost, int* pPort);

// "scheme://host[:port]" (an Origin header) as scheme, host (lower case) and port (the
// scheme's default when absent). Only http and https are origins a page can have here.
bool ParseOrigin(std::string_view text, std::string* pScheme, std::string* pHost, int* pPort);

// An origin as the allow list keeps it: lower case, no trailing slash, no default port;
// empty when text is not an origin.
std::string NormalOrigin(std::string_view text);

class CWebAccess {
public:
    // names: the names and addresses this server answers to (the listen address, the
    // machine's names); allowOrigins: further page origins allowed to open WebSockets.
    CWebAccess(std::vector<std::string> names, std::vector<std::string> allowOrigins);

    // The machine's own names: localhost, its host name and that name in .local.
    static std::vector<std::string> MachineNames();

    // A Host names this server when its host is one of the names or the address the client
    // connected to (localAddress); any port, since a proxy may forward from another one.
    bool HostAllowed(std::string_view host, std::string_view localAddress) const;
    // An upgrade's Origin passes when it is absent (not a browser, so no page of somebody
    // else's behind it), the same origin as the Host, or in the allow list.
    bool OriginAllowed(std::string_view origin, std::string_view host) const;
    const std::vector<std::string>& AllowOrigins() const { return m_allowOrigins; }

private:
    std::vector<std::string> m_names;
    std::vector<std::string> m_allowOrigins;
};

} // namespace web
