/*
 * Keeps the dialog templates, the menu and the strings as constant tables and finds them by
 * resource number. Each dialog is an item array plus a DlgTemplate that points to it and takes its
 * length from std::size, so an added item is counted without a second edit. Dialogs are searched
 * through kDialogs and strings through kStrings, while the one menu and the icon are compared
 * directly. The pointers handed out refer to data that lasts for the whole run, so callers must
 * not free them.
 */
#include "res/resources.h"

#include <iterator>

#include "res/resource.h"

// The icon's PNG images, generated at build time from res/icons/.
extern const IconTemplate g_iconMainFrame;

namespace {

// Styles shared by the templates.
constexpr DWORD kMainStyle = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX |
                             DS_MODALFRAME | DS_SHELLFONT; // 0x90CA00C8
// Unlike kMainStyle this leaves out WS_VISIBLE and WS_MINIMIZEBOX, which makes the value
// 0x80C800C8 instead of 0x90CA00C8.
constexpr DWORD kBoxStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SHELLFONT;
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
constexpr DWORD kPanel = kChild | WS_GROUP; // left-aligned text: 0x50020000
constexpr DWORD kLabel = kChild | WS_GROUP; // left-aligned text
constexpr DWORD kEdit = kChild | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL;
constexpr DWORD kDefButton = kChild | WS_TABSTOP | BS_DEFPUSHBUTTON;
constexpr DWORD kButton = kChild | WS_TABSTOP | BS_PUSHBUTTON;
constexpr DWORD kGroup = kChild | BS_GROUPBOX;
constexpr DWORD kCheck = kChild | WS_TABSTOP | BS_AUTOCHECKBOX;
constexpr const char* kFont = "MS Shell Dlg";

using K = DlgItemKind;

// Menu 130: the main window's menu bar.
const MenuItemTemplate kSetupPopup[] = {
    {MF_STRING, ID_SETUP_CONNECT, "Connect"},
    {MF_STRING, ID_SETUP_UMD, "UMD"},
    {MF_STRING, ID_SETUP_SENDCOMMAND, "Send Command"},
};
// A popup entry opens a submenu rather than sending a command, so its number is 0 and it carries
// the submenu's items and their count, here 3.
const MenuItemTemplate kMainMenuItems[] = {
    {MF_POPUP, 0, "Setup", kSetupPopup, static_cast<int>(std::size(kSetupPopup))},
};
const MenuTemplate kMainMenu = {IDR_MENU_MAIN, kMainMenuItems,
                                static_cast<int>(std::size(kMainMenuItems))};

// Template 102: the main window. Its bottom strip is left free for the status bar.
const DlgItemTemplate kMainItems[] = {
    {K::Static, IDC_TALLY_LEFT, "", 7, 7, 29, 28, kPanel},
    {K::Static, IDC_NAME, "XXXX", 53, 7, 235, 28, kPanel},
    {K::Static, IDC_TALLY_RIGHT, "", 305, 7, 29, 28, kPanel},
};
// The menu is given twice, as a number and as a pointer to kMainMenu, and the two have to agree.
// The panels end at y 7 + 28 = 35 of 66 dialog units, which leaves 31 units below them for the
// status bar.
const DlgTemplate kMainDialog = {IDD_UMD_DIALOG,
                                 "Tavrin",
                                 343,
                                 66,
                                 kMainStyle,
                                 WS_EX_APPWINDOW,
                                 IDR_MENU_MAIN,
                                 kFont,
                                 8,
                                 kMainItems,
                                 static_cast<int>(std::size(kMainItems)),
                                 &kMainMenu,
                                 &g_iconMainFrame};

// Template 100: the About box.
const DlgItemTemplate kAboutItems[] = {
    {K::Icon, -1, "", 11, 17, 20, 20, kChild | SS_ICON},
    {K::LabelNoPrefix, -1, "Tavrin (KYT Sample)", 40, 10, 119, 8, kLabel | SS_NOPREFIX},
    {K::Label, -1, "Version 1.0", 40, 25, 131, 8, kLabel},
    {K::DefPushButton, IDOK, "OK", 178, 7, 50, 16, kDefButton | WS_GROUP},
};
const DlgTemplate kAboutDialog = {IDD_ABOUTBOX,
                                  "About Tavrin",
                                  235,
                                  55,
                                  kBoxStyle,
                                  0,
                                  0,
                                  kFont,
                                  8,
                                  kAboutItems,
                                  static_cast<int>(std::size(kAboutItems)),
                                  nullptr,
                                  &g_iconMainFrame};

// Template 129: Connection Setup.
const DlgItemTemplate kConnectItems[] = {
    {K::DefPushButton, IDOK, "OK", 148, 20, 50, 14, kDefButton},
    {K::PushButton, IDCANCEL, "Cancel", 148, 41, 50, 14, kButton},
    {K::Edit, IDC_IP, "", 56, 18, 82, 14, kEdit},
    {K::Edit, IDC_PORT, "", 56, 37, 40, 14, kEdit},
    {K::Label, -1, "IP Address:", 14, 20, 38, 8, kLabel},
    {K::Label, -1, "Port:", 14, 39, 17, 8, kLabel},
    {K::GroupBox, -1, "Server", 7, 7, 138, 50, kGroup},
};
// The menu and icon pointers are left off the end, so those members keep their defaults.
const DlgTemplate kConnectDialog = {IDD_CONNECT_SETUP,
                                    "Connection Setup",
                                    205,
                                    65,
                                    kBoxStyle,
                                    0,
                                    0,
                                    kFont,
                                    8,
                                    kConnectItems,
                                    static_cast<int>(std::size(kConnectItems))};

// Template 132: UMD Setup.
const DlgItemTemplate kUmdItems[] = {
    {K::DefPushButton, IDOK, "OK", 124, 84, 50, 14, kDefButton},
    {K::PushButton, IDCANCEL, "Cancel", 124, 105, 50, 14, kButton},
    {K::GroupBox, -1, "UMD", 7, 7, 113, 111, kGroup},
    {K::Label, -1, "Velnet ID:", 15, 22, 32, 8, kLabel},
    {K::Label, -1, "Destination:", 15, 41, 40, 8, kLabel},
    {K::Label, -1, "Level:", 15, 60, 20, 8, kLabel},
    {K::Edit, IDC_ID, "", 62, 19, 40, 14, kEdit},
    {K::Edit, IDC_DST, "", 62, 39, 40, 14, kEdit},
    {K::Edit, IDC_LEVEL, "", 62, 57, 40, 14, kEdit},
    {K::Label, -1, "Tally Gp:", 15, 79, 29, 8, kLabel},
    {K::Edit, IDC_TALLY_GROUP, "", 62, 76, 40, 14, kEdit},
    {K::Label, -1, "Description:", 15, 98, 39, 8, kLabel},
    {K::CheckBox, IDC_DESCRIPTION, "", 66, 99, 16, 8, kCheck},
};
// The last row ends at y 99 + 8 = 107 and the group box at 7 + 111 = 118, so one more row at the
// 19-unit spacing needs a taller group box and dialog.
const DlgTemplate kUmdDialog = {IDD_UMD_SETUP,
                                "UMD Setup",
                                181,
                                125,
                                kBoxStyle,
                                0,
                                0,
                                kFont,
                                8,
                                kUmdItems,
                                static_cast<int>(std::size(kUmdItems))};

// Template 137: Send Command Setup.
const DlgItemTemplate kSndCmdItems[] = {
    {K::DefPushButton, IDOK, "OK", 147, 38, 50, 14, kDefButton},
    {K::PushButton, IDCANCEL, "Cancel", 204, 38, 50, 14, kButton},
    {K::Edit, IDC_SNDCMD_TIME, "", 61, 7, 40, 12, kEdit},
    {K::Label, -1, "Time(sec)", 7, 9, 32, 8, kLabel},
    {K::Edit, IDC_SNDCMD_PATH, "", 61, 22, 193, 12, kEdit},
    {K::Label, -1, "File Path(*.txt)", 7, 24, 50, 8, kLabel},
};
// The path field ends at x 61 + 193 = 254, level with Cancel at 204 + 50 and 7 units short of the
// dialog's width of 261.
const DlgTemplate kSndCmdDialog = {IDD_SNDCMD_SETUP,
                                   "Send Command Setup",
                                   261,
                                   58,
                                   kBoxStyle,
                                   0,
                                   0,
                                   kFont,
                                   8,
                                   kSndCmdItems,
                                   static_cast<int>(std::size(kSndCmdItems))};

// FindDialogTemplate sees only what is listed here, so a template that is not added can't be
// found.
const DlgTemplate* const kDialogs[] = {&kAboutDialog, &kMainDialog, &kConnectDialog, &kUmdDialog,
                                       &kSndCmdDialog};

// The text must not be null, because LoadResString builds a std::string from it.
struct StringEntry {
    UINT nID;
    const char* text;
};
const StringEntry kStrings[] = {
    {IDS_ABOUTBOX, "&About Tavrin..."},
    {IDP_SOCKETS_INIT_FAILED, "Windows sockets initialization failed."},
};

} // namespace

// Returns the first match, so a duplicate number would hide the later template. For 129 it passes
// over the About box and the main window and returns kConnectDialog.
const DlgTemplate* FindDialogTemplate(UINT nID) {
    for (const DlgTemplate* t : kDialogs) {
        if (t->nID == nID) {
            return t;
        }
    }
    return nullptr;
}

// With one menu a single comparison is enough; a second menu would need a search like the one for
// dialogs.
const MenuTemplate* FindMenuTemplate(UINT nID) {
    return nID == kMainMenu.nID ? &kMainMenu : nullptr;
}

// The number compared is the one stored in the generated icon, not IDR_MAINFRAME, so the two must
// agree for a lookup by that constant to succeed.
const IconTemplate* FindIconTemplate(UINT nID) {
    return nID == g_iconMainFrame.nID ? &g_iconMainFrame : nullptr;
}

// The caller gets its own copy. Each kind of resource is searched apart: 101 gives "&About
// Tavrin..." with its ampersand, while 130, a menu number, gives an empty string.
std::string LoadResString(UINT nID) {
    for (const StringEntry& s : kStrings) {
        if (s.nID == nID) {
            return s.text;
        }
    }
    return std::string();
}
