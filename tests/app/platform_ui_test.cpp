// The platform pieces the window is built from: menus, the status bar and integer reading.
#include <gtest/gtest.h>

#include "platform/ddx.h"
#include "platform/menu.h"

TEST(DialogIntTest, ReadsBlanksSignAndDigitsIgnoringTheRest) {
    // Both ends of the int range are read and one past the upper end is refused, not wrapped. Text
    // after the digits is ignored, but at least one digit must follow the blanks and the sign
    // directly.
    const struct {
        const char* text;
        bool ok;
        int value;
    } cases[] = {
        {"0", true, 0},
        {" 12", true, 12},
        {"\t-7", true, -7},
        {"+5", true, 5},
        {"12abc", true, 12},
        {"2147483647", true, 2147483647},
        {"-2147483648", true, -2147483647 - 1},
        {"2147483648", false, 0},
        {"", false, 0},
        {"   ", false, 0},
        {"-", false, 0},
        {"abc", false, 0},
        {"- 5", false, 0},
        {"99999999999999999999", false, 0},
    };
    for (const auto& c : cases) {
        // No row expects -99, so a call that reports success without storing a value fails the
        // comparison below.
        int value = -99;
        EXPECT_EQ(ParseDialogInt(c.text, &value), c.ok) << '"' << c.text << '"';
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

TEST(MenuTest, LoadsTemplatesAndAppendsItems) {
    const MenuItemTemplate popup[] = {
        {MF_STRING, 11, "One"}, {MF_SEPARATOR, 0, nullptr}, {MF_STRING, 12, "Two"}};
    const MenuItemTemplate bar[] = {{MF_POPUP, 0, "File", popup, 3}};
    const MenuTemplate menuTemplate = {1, bar, 1};
    CMenu menu;
    ASSERT_TRUE(menu.LoadMenu(&menuTemplate));
    ASSERT_EQ(menu.GetMenuItemCount(), 1);
    EXPECT_EQ(menu.GetMenuItemID(0), 0xFFFFFFFFu); // a popup
    CMenu* sub = menu.GetSubMenu(0);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->GetMenuItemID(0), 11u);
    // A separator takes up a position and has ID 0, while a popup or a position past the end gives
    // 0xFFFFFFFF.
    EXPECT_EQ(sub->GetMenuItemID(1), 0u);
    EXPECT_EQ(sub->GetMenuState(1) & MF_SEPARATOR, MF_SEPARATOR);
    EXPECT_EQ(sub->GetMenuString(2), "Two");
    // The three loaded items are followed by these two, so the count becomes 5 and "&About" lands
    // at position 4.
    sub->AppendMenu(MF_SEPARATOR);
    sub->AppendMenu(MF_STRING, 0x10, "&About");
    EXPECT_EQ(sub->GetMenuItemCount(), 5);
    EXPECT_EQ(sub->GetMenuItemID(4), 0x10u);
    EXPECT_EQ(sub->GetSubMenu(4), nullptr);
    EXPECT_EQ(sub->GetMenuItemID(9), 0xFFFFFFFFu);
    EXPECT_FALSE(menu.LoadMenu(nullptr));
}
