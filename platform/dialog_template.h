// Dialog templates as data: a dialog's frame and its controls in dialog units.
#pragma once

#include "platform/types.h"

enum class DlgItemKind {
    DefPushButton, // the default button: Enter presses it
    PushButton,
    Edit,          // bordered edit box, scrolling horizontally
    Label,         // static text
    LabelNoPrefix, // static text shown without mnemonic processing
    GroupBox,
    CheckBox, // automatic check box
    Icon,     // the application icon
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
