// The settings file: its section, keys and defaults.
#pragma once

// The default settings file's name, in the executable's folder.
inline constexpr const char* DEFAULT_SETTINGS_NAME = "VNX.INI";

inline constexpr const char* SETTINGS_SECTION = "Setup";
inline constexpr const char* KEY_IP = "IP";
inline constexpr const char* KEY_PORT = "IPPort";
inline constexpr const char* KEY_DST = "Dst";
inline constexpr const char* KEY_ID = "ID";
inline constexpr const char* KEY_LEVEL = "LV";
inline constexpr const char* KEY_TALLY = "TALLY";
inline constexpr const char* KEY_DESCRIPTION = "DESCRIPTION";

inline constexpr const char* DEFAULT_IP = "192.168.0.1";
inline constexpr int DEFAULT_PORT = 8002;
inline constexpr int DEFAULT_DST = 1;
inline constexpr int DEFAULT_ID = 2;
inline constexpr int DEFAULT_LEVEL = 1;
inline constexpr int DEFAULT_TALLY = 1;
inline constexpr int DEFAULT_DESCRIPTION = 1;

// Characters of "IP" read from a file named with -f, and from the default file.
inline constexpr int IP_CHARS_FROM_OPTION_FILE = 255;
inline constexpr int IP_CHARS_FROM_DEFAULT_FILE = 4095;

inline constexpr const char* MSG_INI_NOT_FOUND = "The specified INI file is not found.";
// A save that failed: this text, the file, the reason, then the second text.
inline constexpr const char* MSG_SETTINGS_NOT_SAVED = "The settings could not be saved to ";
inline constexpr const char* MSG_SETTINGS_APPLY_THIS_RUN =
    "The new values apply until the display is closed.";
