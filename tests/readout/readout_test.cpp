// What the name panel and the lamps show for a source.
#include <gtest/gtest.h>

#include <cstring>

#include "ui/umd_dlg.h"

namespace {

// A COLORREF has red in its lowest byte and blue in its third, so 0x0000FF is red, not blue as in
// HTML notation.
constexpr COLORREF OFF = 0x000000, RED = 0x0000FF, GREEN = 0x00FF00;

// The dialog only points to the image, which the fixture owns. The pointer is cleared in the
// destructor body, before either member is destroyed.
class Readout : public ::testing::Test {
protected:
    Readout() { m_dlg.m_pImage = &m_image; }
    ~Readout() override { m_dlg.m_pImage = nullptr; }

    void Store(int offset, std::initializer_list<std::uint8_t> bytes) {
        m_image.StoreBytes(0, offset, bytes.begin(), static_cast<int>(bytes.size()));
    }
    std::string Panel() const { return m_dlg.m_wndName.GetWindowText(); }

    RouterImage m_image;
    CUmdDlg m_dlg;
};

TEST_F(Readout, LampsFollowTheTallyBits) {
    // Group 1, bank 0: mask byte 0 bit 0 present; sources 1-4 hold tally 0, 1, 2, 3.
    Store(0x17C0, {0x01});
    // Two bits per source, lowest first: 0xE4 is 11 10 01 00, so source 1 has 0, source 2 has 1,
    // source 3 has 2 and source 4 has 3. Bit 0 lights the right lamp green, bit 1 the left lamp
    // red.
    Store(0x17C0 + 16, {0xE4});
    struct Case {
        int source;
        COLORREF left, right;
    } const cases[] = {{1, OFF, OFF}, {2, OFF, GREEN}, {3, RED, OFF}, {4, RED, GREEN}, {0, OFF, OFF}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        m_dlg.m_wndTallyLeft.SetColors(1, 1); // something else first: every call sets both
        m_dlg.m_wndTallyRight.SetColors(1, 1);
        m_dlg.ShowTally(c.source, 1);
        EXPECT_EQ(m_dlg.m_wndTallyLeft.GetBackColor(), c.left);
        EXPECT_EQ(m_dlg.m_wndTallyLeft.GetTextColor(), c.left);
        EXPECT_EQ(m_dlg.m_wndTallyRight.GetBackColor(), c.right);
        EXPECT_EQ(m_dlg.m_wndTallyRight.GetTextColor(), c.right);
    }
    // Groups outside 1-8 have no tally.
    m_dlg.ShowTally(4, 9);
    EXPECT_EQ(m_dlg.m_wndTallyLeft.GetBackColor(), OFF);
    EXPECT_EQ(m_dlg.m_wndTallyRight.GetBackColor(), OFF);
}

TEST_F(Readout, NameModeShowsTheFormattedName) {
    Store(8, {'V', 'T', 'R', 0});  // prefix 1
    // Four bytes per source, counted from source 1. In 0x1234 the top digit selects prefix 1,
    // "VTR", and the other digits follow it, giving "VTR234". A source with nothing stored shows
    // dots.
    Store(0x100 + 4 * 4, {0x12, 0x34}); // source 5
    m_dlg.m_bDescription = FALSE;
    const std::pair<int, const char*> cases[] = {
        {5, "VTR234"}, {6, "......."}, {0, "......."}, {4095, "......."}};
    for (auto [source, text] : cases) {
        m_dlg.ShowSource(source);
        EXPECT_EQ(Panel(), text) << source;
    }
}

TEST_F(Readout, DescriptionModeShowsTheStoredText) {
    m_dlg.m_bDescription = 2; // any non-zero value
    auto store = [&](int bank, int number, const char* text) {
        std::uint8_t bytes[16] = {};
        // A text of 16 characters fills the field without a terminating zero; shorter ones are
        // padded with zeros.
        std::memcpy(bytes, text, std::min<std::size_t>(16, std::strlen(text)));
        m_dlg.m_Descriptions.StoreDescription(bank, number, bytes);
    };
    store(0, 600, "Six hundred 600!");
    // Bank 1, number 1 is source 1 * 1024 + 1 = 1025.
    store(1, 1, "Bank one");
    store(0, 2, "AB\0CD");
    // Source 0 must show dots even though a text was handed over for it.
    store(0, 0, "never stored....");
    const std::pair<int, const char*> cases[] = {
        {600, "Six hundred 600!"}, {1025, "Bank one"}, {2, "AB"},
        {3, "................"}, {0, "................"}, {2049, "................"}};
    for (auto [source, text] : cases) {
        m_dlg.ShowSource(source);
        EXPECT_EQ(Panel(), text) << source;
    }
}

} // namespace
