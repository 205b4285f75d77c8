// The process's command line and executable path, as the application sees them.
#pragma once

#include <string>

// The arguments after the program's name, joined by single spaces.
std::string AfxGetCommandLine();
void AfxSetCommandLine(const std::string& commandLine);
// The executable's full path, and its directory (no trailing '/').
std::string AfxGetModulePath();
std::string AfxGetModuleDirectory();
