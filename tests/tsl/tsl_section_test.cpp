// Reading the [TSL] section: defaults, each key, the three forms of Displays=, and one clear
// problem for each value that cannot be used.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "outputs/tsl_section.h"
#include "tests/support/test_support.h"
#include "wall/wall_section.h"
#include "web/web_section.h"

namespace {

using testing_support::TempDir;
using testing_support::WriteFile;

// Most tests pass ini text to ReadFrom, which runs the section reader on a temporary file and
// gathers the return value, the filled config and the problem texts in a Read. The result and the
// problems are checked separately, because a usable section can still report problems and an
// absent one fails without any. The last test writes its own file instead, since three section
// readers have to see the same content.
struct Read {
    bool bOk = false;
    TslConfig config;
    std::vector<std::string> problems;
};

// The content lands after a [Setup] section, so each caller supplies its own section headers. main
// is the crosspoint that the single default display watches when there is no Displays= key.
Read ReadFrom(const std::string& content, CrosspointWatch main = {}) {
    TempDir dir;
    const std::string file = dir.File("tsl.ini");
    WriteFile(file, "[Setup]\nIP=127.0.0.1\n" + content);
    Read r;
    r.bOk = ReadTslSection(file, main, &r.config, &r.problems);
    return r;
}

// A missing section returns false with no problem, whereas a section that is there but lacks a
// usable address returns false with one.
TEST(TslSection, AbsentSectionSendsNothingAndSaysNothing) {
    const Read r = ReadFrom("");
    EXPECT_FALSE(r.bOk);
    EXPECT_TRUE(r.problems.empty());
}

TEST(TslSection, WithoutAReceiverAddressNothingIsSentAndTheProblemIsReported) {
    // In order: key missing, value empty, no port, port 0, no host, port above 65535, IPv6 without
    // brackets, bracket not closed, nothing in the brackets, and brackets around something that is
    // not IPv6.
    for (const char* address :
         {"", "Address=\n", "Address=127.0.0.1\n", "Address=host:0\n", "Address=:9000\n",
          "Address=127.0.0.1:70000\n", "Address=::1:9000\n", "Address=[::1:9000\n",
          "Address=[]:9000\n", "Address=[not-v6]:9000\n"}) {
        const Read r = ReadFrom(std::string("[TSL]\nProtocol=5.0\n") + address);
        EXPECT_FALSE(r.bOk) << address;
        ASSERT_EQ(r.problems.size(), 1u) << address;
        // rfind with start position 0 can match only at the beginning, so a result of 0 means the
        // text starts with this prefix.
        EXPECT_EQ(r.problems[0].rfind("[TSL] Address=", 0), 0u) << r.problems[0];
        EXPECT_NE(r.problems[0].find("no TSL output"), std::string::npos) << r.problems[0];
    }
}

TEST(TslSection, DefaultsAreVersion5OverUdpForTheMainWindowsCrosspoint) {
    const CrosspointWatch main{12, 2, 3, true};
    const Read r = ReadFrom("[TSL]\nAddress=127.0.0.1:8900\n", main);
    ASSERT_TRUE(r.bOk);
    EXPECT_TRUE(r.problems.empty());
    EXPECT_EQ(r.config.eProtocol, TslProtocol::V50);
    EXPECT_EQ(r.config.eTransport, OutputTransport::UDP);
    EXPECT_EQ(r.config.strHost, "127.0.0.1");
    EXPECT_EQ(r.config.nPort, 8900);
    EXPECT_EQ(r.config.nScreen, 0);
    ASSERT_EQ(r.config.displays.size(), 1u);
    EXPECT_EQ(r.config.displays[0].nIndex, 0);
    EXPECT_EQ(r.config.displays[0].watch, main);
    EXPECT_EQ(r.config.nMainDisplay, 0);
}

TEST(TslSection, EveryKeyAndAnIndexedList) {
    const Read r = ReadFrom("[TSL]\nProtocol=4.0\nTransport=TCP\nAddress=localhost:4003\n"
                            "Screen=3\nDisplays=4=1/1/1, 126=17/1/2/d\n");
    ASSERT_TRUE(r.bOk);
    // The streamed message is evaluated only when the check fails, so problems[0] is not read from
    // an empty vector.
    EXPECT_TRUE(r.problems.empty()) << r.problems[0];
    EXPECT_EQ(r.config.eProtocol, TslProtocol::V40);
    EXPECT_EQ(r.config.eTransport, OutputTransport::TCP);
    EXPECT_EQ(r.config.strHost, "localhost");
    EXPECT_EQ(r.config.nScreen, 3);
    // With this explicit list the main display is -1; in the defaults test, where the one display
    // watches main, it is 0.
    EXPECT_EQ(r.config.nMainDisplay, -1);
    ASSERT_EQ(r.config.displays.size(), 2u);
    EXPECT_EQ(r.config.displays[1].nIndex, 126);
    // The trailing /d in 17/1/2/d becomes the fourth member, true.
    EXPECT_EQ(r.config.displays[1].watch, (CrosspointWatch{17, 1, 2, true}));
}

TEST(TslSection, BadValuesAreReportedAndTheRestIsUsed) {
    const Read r = ReadFrom("[TSL]\nProtocol=3.2\nTransport=serial\nAddress=127.0.0.1:9000\n"
                            "Screen=-1\nDisplays=0=1/1/1, 70000=2/1/1, x\n");
    ASSERT_TRUE(r.bOk);
    // Two list items are bad, 70000=2/1/1 and x, but they share one problem, so four keys give
    // four problems in the order checked below.
    ASSERT_EQ(r.problems.size(), 4u);
    EXPECT_EQ(r.problems[0], "[TSL] Protocol=3.2: not one of 3.1, 4.0, 5.0; 5.0 is used instead.");
    EXPECT_EQ(r.problems[1], "[TSL] Transport=serial: not one of udp, tcp; udp is used instead.");
    EXPECT_EQ(r.problems[2],
              "[TSL] Screen=-1: not a whole number from 0 to 65535; 0 is used instead.");
    EXPECT_EQ(r.problems[3].rfind("[TSL] Displays=0=1/1/1, 70000=2/1/1, x: \"70000=2/1/1\": "
                                  "index not from 0 to 65534; \"x\"",
                                  0),
              0u)
        << r.problems[3];
    // Only 0=1/1/1 survives; a bad item does not discard the good ones beside it.
    ASSERT_EQ(r.config.displays.size(), 1u);
}

// 0x80 + 127 would be 0xFF: 3.1 and 4.0 stop at 126, 5.0 goes on.
TEST(TslSection, Version3IndexesStopAt126) {
    const Read r = ReadFrom("[TSL]\nProtocol=3.1\nAddress=127.0.0.1:9000\n"
                            "Displays=0=1/1/1, 127=2/1/1\n");
    ASSERT_EQ(r.problems.size(), 1u);
    EXPECT_NE(r.problems[0].find("index not from 0 to 126"), std::string::npos) << r.problems[0];
    EXPECT_EQ(r.config.displays.size(), 1u);
}

TEST(TslSection, WallSendsTheWallsTilesAsIndexesFromZero) {
    const Read r = ReadFrom("[TSL]\nAddress=127.0.0.1:9000\nDisplays=wall\n"
                            "[Wall]\nTiles=1/1/1:CAM 1, 2/1/1:CAM 2, 17/1/2/d:VTR A\n");
    ASSERT_TRUE(r.bOk);
    EXPECT_TRUE(r.problems.empty());
    ASSERT_EQ(r.config.displays.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(r.config.displays[std::size_t(i)].nIndex, i);
    }
    EXPECT_EQ(r.config.displays[2].watch, (CrosspointWatch{17, 1, 2, true}));

    // The capital W is accepted as the same keyword; the problem comes from there being no [Wall]
    // section to take tiles from.
    const Read empty = ReadFrom("[TSL]\nAddress=127.0.0.1:9000\nDisplays=Wall\n");
    ASSERT_EQ(empty.problems.size(), 1u);
    EXPECT_NE(empty.problems[0].find("no tiles"), std::string::npos);
}

TEST(TslSection, AddressesAndPacketing) {
    struct Case {
        const char* settings;
        const char* host;
        int port;
        bool bOnePerPacket;
    };
    // An empty host marks the address that must be refused. The brackets of an IPv6 address are
    // not kept in the host, and ONE counts as one.
    for (const Case& c : {
             Case{"Address=[::1]:9000\n", "::1", 9000, false},
             Case{"Address=[fe80::1%lo]:9000\nPacket=one\n", "", 0, true},
             Case{"Address=127.255.255.255:9000\nPacket=ONE\n", "127.255.255.255", 9000, true},
             Case{"Address=tally.local:9000\nPacket=many\n", "tally.local", 9000, false},
         }) {
        const Read r = ReadFrom(std::string("[TSL]\n") + c.settings);
        // Checked before the refused case is skipped, so Packet= must be read even when the
        // address makes the section fail.
        EXPECT_EQ(r.config.bOnePerPacket, c.bOnePerPacket) << c.settings;
        if (*c.host == '\0') {
            // A zone is not part of a numeric address here: refused, and said.
            EXPECT_FALSE(r.bOk) << c.settings;
            continue;
        }
        ASSERT_TRUE(r.bOk) << c.settings;
        EXPECT_TRUE(r.problems.empty()) << r.problems[0];
        EXPECT_EQ(r.config.strHost, c.host);
        EXPECT_EQ(r.config.nPort, c.port);
    }
    const Read bad = ReadFrom("[TSL]\nAddress=127.0.0.1:9000\nPacket=two\n");
    ASSERT_EQ(bad.problems.size(), 1u);
    EXPECT_EQ(bad.problems[0], "[TSL] Packet=two: not one of many, one; many is used instead.");
}

// A long tile list is read whole, and the wall, TSL and the web pages all carry exactly the
// tiles the wall keeps.
TEST(TslSection, EveryOutputCarriesTheTilesTheWallKeeps) {
    struct Case {
        int nTiles;
        std::size_t nKept;
    };
    // One count below the limit of 256 tiles and one above it.
    for (const Case& c : {Case{200, 200}, Case{300, 256}}) {
        std::string tiles;
        for (int i = 0; i < c.nTiles; ++i) {
            tiles += (i == 0 ? "" : ", ") + std::to_string(i % 1024 + 1) +
                     "/1/1/d:Studio B floor camera position " + std::to_string(i + 1);
        }
        // Guards the test's own premise: 200 tiles already make 8982 characters, so a reader that
        // cut the value at 8192 would lose tiles and fail below.
        ASSERT_GT(tiles.size(), 8192u);
        TempDir dir;
        const std::string file = dir.File("all.ini");
        WriteFile(file, "[Setup]\nIP=127.0.0.1\n[Wall]\nTiles=" + tiles +
                            "\n[TSL]\nAddress=127.0.0.1:9000\nDisplays=wall\n[Web]\n");
        // All three readers append to this one list, so a limit reported again by the TSL or web
        // reader would show in the final count.
        std::vector<std::string> problems;
        WallOptions wall;
        ASSERT_TRUE(ReadWallSection(file, &wall, &problems));
        ASSERT_EQ(wall.tiles.size(), c.nKept) << c.nTiles;
        // The first tiles are kept and the tail is dropped: of 300, the last label left ends in
        // 256.
        EXPECT_EQ(wall.tiles.back().strLabel,
                  "Studio B floor camera position " + std::to_string(c.nKept));
        TslConfig tsl;
        ASSERT_TRUE(ReadTslSection(file, {}, &tsl, &problems));
        EXPECT_EQ(tsl.displays.size(), c.nKept);
        web::CWebOptions web;
        ASSERT_TRUE(ReadWebSection(file, &problems, &web));
        EXPECT_EQ(web.displays.displays.size(), c.nKept);
        EXPECT_EQ(web.displays.displays.back().strLabel, wall.tiles.back().strLabel);
        // Only the wall's own limit is a problem, said once.
        EXPECT_EQ(problems.size(), c.nKept < std::size_t(c.nTiles) ? 1u : 0u) << c.nTiles;
    }
}

} // namespace
