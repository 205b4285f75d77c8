// Where a server listening on an address can be reached: the address itself, or, for the
// wildcard addresses (0.0.0.0, ::), every address of this machine's interfaces that are up.
#pragma once

#include <string>
#include <vector>

// The addresses of the interfaces that are up, as text: IPv4 (bIPv6 false) or IPv6. Link-local
// IPv6 addresses are left out (a browser needs a zone to reach them).
std::vector<std::string> GetInterfaceAddresses(bool bIPv6);

// "http://<host>:<port>/" for each address a listen on strAddress reaches, in the order the
// interfaces are listed; IPv6 hosts in brackets. v4/v6 are the interface addresses for the
// wildcards.
std::vector<std::string> ListenUrls(const std::string& strAddress, int nPort,
                                    const std::vector<std::string>& v4,
                                    const std::vector<std::string>& v6);
