// Resource numbers: dialog templates, menus, strings, icons, and the controls and commands
// they carry.
#pragma once

#include "platform/types.h"

// Dialog templates.
inline constexpr UINT IDD_ABOUTBOX = 100;
inline constexpr UINT IDD_UMD_DIALOG = 102;
inline constexpr UINT IDD_CONNECT_SETUP = 129;
inline constexpr UINT IDD_UMD_SETUP = 132;
inline constexpr UINT IDD_SNDCMD_SETUP = 137;

// Menus and menu commands.
inline constexpr UINT IDR_MENU_MAIN = 130;
inline constexpr UINT ID_SETUP_CONNECT = 131;
inline constexpr UINT ID_SETUP_UMD = 133;
inline constexpr UINT ID_SETUP_SENDCOMMAND = 138;

// Strings.
inline constexpr UINT IDS_ABOUTBOX = 101;
inline constexpr UINT IDP_SOCKETS_INIT_FAILED = 103;

// Icons.
inline constexpr UINT IDR_MAINFRAME = 128;

// The About entry of the system menu.
inline constexpr UINT IDM_ABOUTBOX = 0x0010;

// Controls of the main window.
inline constexpr int IDC_NAME = 1007;
inline constexpr int IDC_TALLY_LEFT = 1008;
inline constexpr int IDC_TALLY_RIGHT = 1010;

// Controls of the Connection Setup dialog.
inline constexpr int IDC_PORT = 1002;
inline constexpr int IDC_IP = 1003;

// Controls of the UMD Setup dialog.
inline constexpr int IDC_DST = 1013;
inline constexpr int IDC_LEVEL = 1014;
inline constexpr int IDC_ID = 1015;
inline constexpr int IDC_TALLY_GROUP = 1016;
inline constexpr int IDC_DESCRIPTION = 1027;

// Controls of the Send Command Setup dialog.
inline constexpr int IDC_SNDCMD_TIME = 1030;
inline constexpr int IDC_SNDCMD_PATH = 1031;

// The progress bar in the main window's status bar.
inline constexpr UINT IDC_PROGRESS = 1;
