// Where a listening server is reached: one URL per interface address for a wildcard.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/net_addresses.h"

namespace {

using Strings = std::vector<std::string>;
// Interface addresses are only formatted here, never contacted: a documentation address.

TEST(NetAddresses, ListenUrls) {
    const Strings v4 = {"127.0.0.1", "192.0.2.3"};
    const Strings v6 = {"::1", "2001:db8::5"};
    struct Case {
        std::string address;
        Strings v4, v6;
        Strings urls;
    };
    const Case cases[] = {
        {"127.0.0.1", v4, v6, {"http://127.0.0.1:8080/"}},
        {"::1", v4, v6, {"http://[::1]:8080/"}},
        {"0.0.0.0", v4, v6, {"http://127.0.0.1:8080/", "http://192.0.2.3:8080/"}},
        {"::", v4, v6, {"http://[::1]:8080/", "http://[2001:db8::5]:8080/"}},
        // No interface of that family: the wildcard itself is named.
        {"0.0.0.0", {}, v6, {"http://0.0.0.0:8080/"}},
        {"::", v4, {}, {"http://[::]:8080/"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ListenUrls(c.address, 8080, c.v4, c.v6), c.urls) << c.address;
    }
}

TEST(NetAddresses, LoopbackIsAmongTheInterfaceAddresses) {
    // Tests run in a namespace with only the loopback interface up, or on a normal machine.
    const Strings v4 = GetInterfaceAddresses(false);
    EXPECT_NE(std::find(v4.begin(), v4.end(), "127.0.0.1"), v4.end());
    for (const std::string& a : GetInterfaceAddresses(true)) {
        EXPECT_EQ(a.rfind("fe80:", 0), std::string::npos) << a; // no link-local address
        EXPECT_NE(a.find(':'), std::string::npos) << a;
    }
}

} // namespace
