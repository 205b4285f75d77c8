// The one reader of "host:port" texts: every address key of the settings file (TSL outputs,
// brokers, the web server's listening address) goes through it.
#pragma once

#include <string>
#include <string_view>

enum class EHostPort {
    OK,
    NO_PORT,  // no ":port" at the end
    BAD_PORT, // the port is not a whole number in the range asked for
    BAD_HOST, // an empty host, "[...]" that is not an IPv6 address, or an IPv6 address
              // without its brackets (its last colon would be taken for the port's)
};

// "host:port"; an IPv6 address in brackets ("[::1]:9000"), returned without them. The port
// from nMinPort to 65535 (0 lets a listening address ask for any free port).
EHostPort ReadHostPort(std::string_view text, int nMinPort, std::string* pHost, int* pPort);

// ReadHostPort with a port from 1 to 65535.
bool ParseHostPort(const std::string& text, std::string* pHost, int* pPort);

// True for an IPv6 address written as numbers (without brackets): "::1", "fe80::1".
bool IsIpv6Literal(const std::string& text);
