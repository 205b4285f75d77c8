/*
 * Lists the machine's interface addresses and turns a listening address into URLs. The two steps
 * are separate: the URL builder does not query the system but takes the address lists as
 * arguments, so it gives the same result for the same input.
 */
#include "platform/net_addresses.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace {

std::string Url(const std::string& host, int nPort) {
    const bool bIPv6 = host.find(':') != std::string::npos;
    return "http://" + (bIPv6 ? "[" + host + "]" : host) + ":" + std::to_string(nPort) + "/";
}

} // namespace

std::vector<std::string> GetInterfaceAddresses(bool bIPv6) {
    std::vector<std::string> addresses;
    ifaddrs* pList = nullptr;
    if (getifaddrs(&pList) != 0) {
        return addresses;
    }
    for (const ifaddrs* p = pList; p != nullptr; p = p->ifa_next) {
        // getifaddrs may list an interface without an address, so the null test must come before
        // the family is read.
        if (p->ifa_addr == nullptr || (p->ifa_flags & IFF_UP) == 0) {
            continue;
        }
        // Sized for the longest IPv6 text, which also leaves room for IPv4.
        char text[INET6_ADDRSTRLEN] = {};
        if (!bIPv6 && p->ifa_addr->sa_family == AF_INET) {
            const auto* in = reinterpret_cast<const sockaddr_in*>(p->ifa_addr);
            inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
        } else if (bIPv6 && p->ifa_addr->sa_family == AF_INET6) {
            const auto* in6 = reinterpret_cast<const sockaddr_in6*>(p->ifa_addr);
            if (IN6_IS_ADDR_LINKLOCAL(&in6->sin6_addr)) {
                continue;
            }
            inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
        } else {
            continue;
        }
        addresses.emplace_back(text);
    }
    // The list belongs to the caller of getifaddrs; the addresses were copied into strings, so
    // nothing points into it any more.
    freeifaddrs(pList);
    return addresses;
}

std::vector<std::string> ListenUrls(const std::string& strAddress, int nPort,
                                    const std::vector<std::string>& v4,
                                    const std::vector<std::string>& v6) {
    // Stays null for a specific address, which then yields exactly one URL.
    const std::vector<std::string>* pAll = nullptr;
    if (strAddress == "0.0.0.0") {
        pAll = &v4;
    } else if (strAddress == "::" || strAddress == "[::]") {
        pAll = &v6;
    }
    std::vector<std::string> urls;
    if (pAll == nullptr || pAll->empty()) {
        // A wildcard on a machine without such an interface still names where it listens.
        urls.push_back(Url(strAddress == "[::]" ? "::" : strAddress, nPort));
        return urls;
    }
    for (const std::string& host : *pAll) {
        urls.push_back(Url(host, nPort));
    }
    return urls;
}
