// The stand-in gateway's demo router as a 32 KB image, for tests that want a realistic router
// without the gateway's headers (their constants clash with the display's).
#pragma once

#include <cstdint>
#include <vector>

struct TallySetting {
    int nSource, nGroup, nValue;
};

// The demo router's image with these tallies set on top.
std::vector<std::uint8_t> DemoImage(const std::vector<TallySetting>& tallies = {});
