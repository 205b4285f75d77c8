// The system's 8-bit text as Qt sees it: Windows-1252 to show, Latin-1 to edit.
#include "platform/codepage.h"

#include <gtest/gtest.h>

#include <iconv.h>

#include <string>

namespace {

// The C library's own Windows-1252 table as the reference: the UTF-32 code point of one
// byte, or 0 where the code page defines none.
char32_t ReferenceCp1252(unsigned char byte) {
    iconv_t cd = ::iconv_open("UTF-32LE", "WINDOWS-1252");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return 0xFFFFFFFF;
    }
    char in = static_cast<char>(byte);
    unsigned char out[4] = {};
    char* pIn = &in;
    char* pOut = reinterpret_cast<char*>(out);
    std::size_t nIn = 1;
    std::size_t nOut = sizeof out;
    const bool bOk = ::iconv(cd, &pIn, &nIn, &pOut, &nOut) != static_cast<std::size_t>(-1);
    ::iconv_close(cd);
    return bOk ? static_cast<char32_t>(out[0] | out[1] << 8 | out[2] << 16 | out[3] << 24) : 0;
}

std::string AllBytes() {
    std::string bytes;
    for (int b = 0; b < 256; ++b) {
        bytes.push_back(static_cast<char>(b));
    }
    return bytes;
}

} // namespace

TEST(Codepage, AnsiIsWindows1252OneByteOneCharacter) {
    if (ReferenceCp1252('A') != U'A') {
        GTEST_SKIP() << "no WINDOWS-1252 converter in the C library";
    }
    const QString text = DecodeAnsi(AllBytes());
    ASSERT_EQ(text.size(), 256);
    for (int b = 0; b < 256; ++b) {
        const char32_t expected = ReferenceCp1252(static_cast<unsigned char>(b));
        // The five bytes the code page leaves open keep their own number, as C1 controls.
        EXPECT_EQ(text[b].unicode(), expected != 0 ? expected : char32_t(b)) << "byte " << b;
    }
    EXPECT_EQ(text[0x80], QChar(0x20AC)) << "the euro sign";
    EXPECT_EQ(EncodeAnsi(text), AllBytes()) << "every byte comes back as itself";
    // Two bytes that would be one character in UTF-8 stay two.
    EXPECT_EQ(DecodeAnsi("\xC3\xA9"), QString::fromUtf8("\xC3\x83\xC2\xA9"));
    EXPECT_EQ(EncodeAnsi(QString::fromUtf8("\xE2\x82\xAC \xE2\x84\xA2 \xCE\xA9 \xF0\x9F\x93\xBA")),
              "\x80 \x99 ? ?");
}

TEST(Codepage, Latin1GivesEveryByteBackAsTyped) {
    const QString text = DecodeLatin1(AllBytes());
    ASSERT_EQ(text.size(), 256);
    for (int b = 0; b < 256; ++b) {
        EXPECT_EQ(text[b].unicode(), b);
    }
    EXPECT_EQ(EncodeLatin1(text), AllBytes());
    // Typed characters no byte can hold become one '?' each, also outside the basic plane.
    EXPECT_EQ(EncodeLatin1(QString::fromUtf8("a\xE2\x82\xAC"
                                             "b\xF0\x9F\x93\xBA"
                                             "c")),
              "a?b?c");
}
