// Dialog templates as data: a dialog's frame and its controls in dialog units.
#pragma once

#include <cstddef>

#include "platform/types.h"

// Menu item flags, as menu templates and CMenu::AppendMenu take them.
inline constexpr UINT MF_STRING = 0x0000;
inline constexpr UINT MF_GRAYED = 0x0001;
inline constexpr UINT MF_POPUP = 0x0010;
inline constexpr UINT MF_SEPARATOR = 0x0800;

// One item of a menu template; a popup item lists its own items.
struct MenuItemTemplate {
    UINT nFlags;
    UINT nID; // the command sent with WM_COMMAND; 0 for popups and separators
    const char* text;
    const MenuItemTemplate* popup = nullptr;
    int nPopupItems = 0;
};

// A menu bar: its top-level items.
struct MenuTemplate {
    UINT nID;
    const MenuItemTemplate* items;
    int nItems;
};

// One image of an icon, as PNG bytes.
struct IconImage {
    int nSize; // width and height in pixels
    const unsigned char* png;
    std::size_t nBytes;
};

// An icon in several sizes.
struct IconTemplate {
    UINT nID;
    const IconImage* images;
    int nImages;
};

enum class DlgItemKind {
    DefPushButton, // the default button: Enter presses it
    PushButton,
    Edit,          // bordered edit box, scrolling horizontally
    Label,         // static text
    LabelNoPrefix, // static text shown without mnemonic processing
    GroupBox,
    CheckBox, // automatic check box
    Icon,     // the template's icon (pIcon), else the application's window icon
    Static,   // a static control that a class binds to and paints
};

struct DlgItemTemplate {
    DlgItemKind kind;
    int nID; // -1 for controls without a number
    const char* text;
    int x, y, cx, cy; // dialog units
    DWORD style;
};

struct DlgTemplate {
    UINT nID;
    const char* caption;
    int cx, cy; // dialog units
    DWORD style;
    DWORD exStyle;
    UINT nMenu; // 0: no menu bar
    const char* fontFace;
    int fontPoints;
    const DlgItemTemplate* items;
    int nItems;
    const MenuTemplate* pMenu = nullptr; // the menu nMenu names, or null
    const IconTemplate* pIcon = nullptr; // the icon an Icon control shows, or null
};

// Window styles the templates use.
inline constexpr DWORD WS_POPUP = 0x80000000;
inline constexpr DWORD WS_CHILD = 0x40000000;
inline constexpr DWORD WS_MINIMIZE = 0x20000000;
inline constexpr DWORD WS_VISIBLE = 0x10000000;
inline constexpr DWORD WS_CAPTION = 0x00C00000;
inline constexpr DWORD WS_BORDER = 0x00800000;
inline constexpr DWORD WS_SYSMENU = 0x00080000;
inline constexpr DWORD WS_GROUP = 0x00020000;
inline constexpr DWORD WS_TABSTOP = 0x00010000;
inline constexpr DWORD WS_MINIMIZEBOX = 0x00020000; // on a top-level window
inline constexpr DWORD DS_MODALFRAME = 0x80;
inline constexpr DWORD DS_SETFONT = 0x40;
inline constexpr DWORD DS_SHELLFONT = 0x48;
inline constexpr DWORD WS_EX_APPWINDOW = 0x00040000;

// Control styles the templates use.
inline constexpr DWORD SS_ICON = 0x0003;
inline constexpr DWORD SS_NOPREFIX = 0x0080;
inline constexpr DWORD BS_PUSHBUTTON = 0x0000;
inline constexpr DWORD BS_DEFPUSHBUTTON = 0x0001;
inline constexpr DWORD BS_AUTOCHECKBOX = 0x0003;
inline constexpr DWORD BS_GROUPBOX = 0x0007;
inline constexpr DWORD ES_AUTOHSCROLL = 0x0080;
