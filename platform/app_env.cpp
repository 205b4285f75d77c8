/*
 * Holds the command line and the settings path as process-wide strings and asks Qt for the
 * executable's location. A QCoreApplication must exist before the location is asked for, or the
 * default profile path that is built from it.
 */
#include "platform/app_env.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace {
std::string& CommandLine() {
    static std::string commandLine;
    return commandLine;
}
} // namespace

std::string AfxGetCommandLine() { return CommandLine(); }

void AfxSetCommandLine(const std::string& commandLine) { CommandLine() = commandLine; }

std::string AfxGetModulePath() {
    return QCoreApplication::applicationFilePath().toLocal8Bit().toStdString();
}

std::string AfxGetModuleDirectory() {
    return QCoreApplication::applicationDirPath().toLocal8Bit().toStdString();
}

namespace {
std::string& ProfilePath() {
    static std::string path;
    return path;
}
} // namespace

std::string AfxGetProfilePath() {
    // Empty counts as unset, so setting an empty path brings the default back.
    if (ProfilePath().empty()) {
        return AfxGetModuleDirectory() + "/VNX.INI";
    }
    return ProfilePath();
}

void AfxSetProfilePath(const std::string& path) { ProfilePath() = path; }
