// What the pages are sent: router bytes as Unicode, and the [Web] section as read.
#include <gtest/gtest.h>

#include "tests/support/test_support.h"
#include "web/json_text.h"
#include "web/web_pages.h"
#include "web/web_section.h"

namespace {

// Checks how text from the router and from the ini file reaches the pages, and how the server's
// settings are read. The conversion and address tests compare fixed inputs with exact outputs. The
// section tests write a small ini file to a temporary directory, read it, and look at both the
// options and the list of problems. Bad values there do not make the read fail: a default stands
// in and a problem is noted.
TEST(WebText, RouterBytesAreWindows1252InUtf8Json) {
    std::string out;
    web::AppendJsonCp1252(out, std::string_view("A\x80\xC4\x9F\x81\"\\\x01 \xFF", 10));
    // Euro sign, A umlaut, Y diaeresis, an undefined byte as its control code, escapes.
    EXPECT_EQ(out, "A\xE2\x82\xAC\xC3\x84\xC5\xB8\xC2\x81\\\"\\\\\\u0001 \xC3\xBF");
}

// The text is judged as a whole. E2 82 lacks its third byte, so each byte is taken as
// Windows-1252: E2 becomes U+00E2 and 82 becomes U+201A, five bytes of UTF-8 in all.
TEST(WebText, LabelsAreUtf8WhenTheyAreValidUtf8AndWindows1252Otherwise) {
    const struct {
        const char* text;
        const char* json;
    } cases[] = {
        {"Kamera \xC3\x9C", "Kamera \xC3\x9C"}, // typed in a UTF-8 editor
        {"Kamera \xDC", "Kamera \xC3\x9C"},     // typed in a Windows-1252 editor
        {"\xE2\x82", "\xC3\xA2\xE2\x80\x9A"},   // cut-off UTF-8 is not UTF-8
        {"\xC0\xAF", "\xC3\x80\xC2\xAF"},       // an overlong form is not UTF-8
        {"a\"b", "a\\\"b"},
    };
    for (const auto& c : cases) {
        std::string out;
        web::AppendJsonLabel(out, c.text);
        EXPECT_EQ(out, c.json) << c.text;
    }
}

// Only numeric addresses and localhost are accepted, other host names are not. IPv6 needs
// brackets, which are dropped from the result, and ports run from 0 to 65535.
TEST(WebText, ListenAddresses) {
    const struct {
        const char* text;
        bool ok;
        const char* address;
        int port;
    } cases[] = {
        {"127.0.0.1:8080", true, "127.0.0.1", 8080},
        {"0.0.0.0:80", true, "0.0.0.0", 80},
        {"localhost:9000", true, "127.0.0.1", 9000},
        {"[::1]:8080", true, "::1", 8080},
        {"127.0.0.1:0", true, "127.0.0.1", 0},
        {"8080", false, "", 0},
        {"127.0.0.1:", false, "", 0},
        {"127.0.0.1:65536", false, "", 0},
        {"127.0.0.1:80x", false, "", 0},
        {"1.2.3:80", false, "", 0},
        {"display.example:80", false, "", 0},
        {"[zz]:80", false, "", 0},
    };
    for (const auto& c : cases) {
        std::string address, error;
        // Not 0, so that the port 0 case passes only if the parser really wrote the value.
        int port = -1;
        EXPECT_EQ(web::ParseListen(c.text, &address, &port, &error), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(address, c.address) << c.text;
            EXPECT_EQ(port, c.port) << c.text;
        } else {
            EXPECT_FALSE(error.empty()) << c.text;
        }
    }
}

TEST(WebSection, AbsentMeansNoServerAndBadValuesAreReportedOnce) {
    testing_support::TempDir dir;
    const std::string ini = dir.File("web.ini");
    std::vector<std::string> problems;
    web::CWebOptions options;

    testing_support::WriteFile(ini, "[Setup]\nIP=127.0.0.1\n");
    EXPECT_FALSE(ReadWebSection(ini, &problems, &options));

    testing_support::WriteFile(ini, "[Web]\n");
    ASSERT_TRUE(ReadWebSection(ini, &problems, &options));
    EXPECT_EQ(options.strAddress, "127.0.0.1");
    EXPECT_EQ(options.nPort, 8080);
    EXPECT_TRUE(problems.empty());

    // Of the three tiles and two TSL entries, "bad" and "nonsense" are left out, which gives three
    // displays. A tile without a name is called after its destination or place, here "Tile 2".
    testing_support::WriteFile(ini, "[Web]\nListen=everywhere\n"
                                    "[Display]\nStaleTally=off\nLabel=Studio A\n"
                                    "[Wall]\nTiles=1/1/1:CAM 1, 2/1/1, bad\n"
                                    "[TSL]\nDisplays=4=17/2/3/d, 5=nonsense\n");
    // Starts from fresh defaults, so nothing from the previous read can satisfy the checks below.
    options = web::CWebOptions();
    ASSERT_TRUE(ReadWebSection(ini, &problems, &options));
    ASSERT_EQ(problems.size(), 1u); // the other sections report their own
    EXPECT_EQ(problems[0], "[Web] Listen=everywhere: not address:port; 127.0.0.1:8080 is used "
                           "instead.");
    EXPECT_EQ(options.nPort, 8080);
    // Display 1 is named by [Display] Label; the wall's tiles and the TSL displays follow.
    EXPECT_EQ(options.displays.strMainLabel, "Studio A");
    const std::vector<CRosterDisplay>& displays = options.displays.displays;
    ASSERT_EQ(displays.size(), 3u);
    EXPECT_EQ(displays[0].strLabel, "CAM 1");
    EXPECT_EQ(displays[1].strLabel, "Tile 2");
    EXPECT_EQ(displays[2].strLabel, "TSL 4: Dst 17 Level 2");
    EXPECT_EQ(displays[2].watch, (CrosspointWatch{17, 2, 3, true}));
}

TEST(WebSection, PerAddressAndAllowOriginsAreReadWithTheirProblems) {
    testing_support::TempDir dir;
    const std::string ini = dir.File("web.ini");
    std::vector<std::string> problems;
    web::CWebOptions options;

    testing_support::WriteFile(ini, "[Web]\n");
    ASSERT_TRUE(ReadWebSection(ini, &problems, &options));
    EXPECT_EQ(options.nPerAddress, 32);
    EXPECT_TRUE(options.allowOrigins.empty());

    // Origins are trimmed, put in lower case, and lose a trailing slash and the default port: 80
    // for http, 443 for https, while 8443 stays. The blank entry is skipped silently; ftp is
    // reported and left out without costing the others.
    testing_support::WriteFile(
        ini, "[Web]\nPerAddress=100\nAllowOrigins= HTTP://Dash.Example:80/ ,https://a.example:8443,"
             "ftp://x.example, ,https://b.example:443\n");
    options = web::CWebOptions();
    ASSERT_TRUE(ReadWebSection(ini, &problems, &options));
    EXPECT_EQ(options.nPerAddress, 100);
    EXPECT_EQ(options.allowOrigins,
              (std::vector<std::string>{"http://dash.example", "https://a.example:8443",
                                        "https://b.example"}));
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("AllowOrigins=ftp://x.example"), std::string::npos);

    // The ftp problem is still in the list and would spoil the count below.
    problems.clear();
    testing_support::WriteFile(ini, "[Web]\nPerAddress=0\n");
    options = web::CWebOptions();
    ASSERT_TRUE(ReadWebSection(ini, &problems, &options));
    // Zero is not taken as "no limit": it is reported and the default of 32 holds.
    EXPECT_EQ(options.nPerAddress, 32);
    EXPECT_EQ(problems.size(), 1u);
}

} // namespace
