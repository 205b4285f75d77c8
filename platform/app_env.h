// The process's command line and executable path, as the application sees them.
#pragma once

#include <string>

// The arguments after the program's name, joined by single spaces.
std::string AfxGetCommandLine();
void AfxSetCommandLine(const std::string& commandLine);
// The executable's full path, and its directory (no trailing '/').
std::string AfxGetModulePath();
std::string AfxGetModuleDirectory();
// The default settings file: set by the application at start-up; until then the file
// VNX.INI in the executable's directory.
std::string AfxGetProfilePath();
void AfxSetProfilePath(const std::string& path);
