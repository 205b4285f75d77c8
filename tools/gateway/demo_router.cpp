#include "tools/gateway/demo_router.h"

#include <string>

namespace {

// A run of consecutive sources sharing a prefix; numbers and descriptions count up.
struct SDemoFamily {
    int nFirstSource;
    int nCount;
    int nPrefix;
    int nFirstNumber;
    const char* pszStem;
};

// Prefixes 0-15 are bank 0's table, 16-31 bank 1's (read only with extended naming on).
struct SDemoPrefix {
    int nIndex;
    const char* pszText;
};

constexpr SDemoPrefix g_aDemoPrefixes[] = {
    {0, "SRC"}, {1, "CAM"},  {2, "VTR"},  {3, "GFX"},  {4, "SAT"},   {5, "SRV"},   {6, "MIX"},
    {7, "PGM"}, {8, "LIVE"}, {16, "STU"}, {17, "RPL"}, {18, "FEED"}, {19, "LINE"}, {20, "REM"},
};

constexpr SDemoFamily g_aDemoFamilies[] = {
    {1, 8, 1, 1, "Camera"},     {9, 4, 2, 1, "Tape"},    {13, 4, 3, 1, "Graphics"},
    {17, 4, 4, 1, "Satellite"}, {21, 4, 5, 1, "Server"}, {25, 2, 8, 1, "Live"},
    {30, 2, 16, 5, "Studio"},   {513, 4, 18, 1, "Feed"}, {600, 4, 17, 100, "Replay"},
};

// Destination d on level L shows g_aLevelSources[L-1][(d-1) % 4], for every destination.
constexpr int g_aLevelSources[LEVELS][4] = {
    {1, 2, 3, 4},         // CAM001..CAM004
    {9, 10, 11, 12},      // VTR001..VTR004
    {13, 14, 15, 16},     // GFX001..GFX004
    {17, 18, 19, 20},     // SAT001..SAT004
    {21, 22, 23, 24},     // SRV001..SRV004
    {30, 25, 5, 6},       // STU005 (bank-1 prefix), LIVE001 (4-letter prefix), CAM005, CAM006
    {513, 514, 515, 516}, // FEED001..FEED004, bank-1 sources
    {600, 601, 602, 603}, // RPL100..RPL103, bank-1 sources
};

// The first step differs from the image's route of destination 1, level 1, so the first tick
// changes what a display with default settings shows.
constexpr SDemoStep g_aDemoSteps[] = {
    {9, 1},   // VTR001, green
    {30, 3},  // STU005, red and green
    {513, 0}, // FEED001, dark
    {600, 2}, // RPL100, red
    {1, 2},   // CAM001, red: back to the image's own route and tally
};

constexpr const char* DESCRIPTION_OF_SOURCE_1 = "Camera 1 Stage A"; // all 16 bytes used

} // namespace

void FillDemoRouter(CGatewayRouter& router) {
    router.SetExtendedNaming(true);
    for (const SDemoPrefix& prefix : g_aDemoPrefixes)
        router.SetPrefix(prefix.nIndex, prefix.pszText);
    for (const SDemoFamily& family : g_aDemoFamilies) {
        for (int i = 0; i < family.nCount; ++i) {
            const int source = family.nFirstSource + i;
            const int number = family.nFirstNumber + i;
            router.SetName(source, family.nPrefix, number);
            router.SetDescription(source,
                                  std::string(family.pszStem) + " " + std::to_string(number));
            // Every value 0-3 occurs among neighbouring sources in every group.
            for (int group = 1; group <= TALLY_GROUPS; ++group)
                router.SetTally(source, group, (source + group) % 4);
        }
    }
    router.SetDescription(1, DESCRIPTION_OF_SOURCE_1);
    for (int level = 1; level <= LEVELS; ++level)
        for (int dst = 1; dst <= MAX_SOURCE; ++dst)
            router.SetCrosspoint(dst, level, g_aLevelSources[level - 1][(dst - 1) % 4]);
}

const SDemoStep& DemoStep(std::size_t index) {
    return g_aDemoSteps[index % (sizeof g_aDemoSteps / sizeof g_aDemoSteps[0])];
}
