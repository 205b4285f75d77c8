// The display's entry point: one application object, which runs the main window.
#include <cstdio>

#include "app/command_line.h"
#include "app/settings.h"
#include "app/umd_app.h"

namespace {
// Constructed before start-up, as the application object always is.
CUmdApp theApp;
} // namespace

int main(int argc, char** argv) {
    // Help and version answer before the toolkit starts: no display server, window or socket.
    switch (StartActionFor(argc, argv)) {
    case EStartAction::HELP: {
        const std::string dir = ExecutableDirectory();
        std::fputs(UsageText(dir + "/" + DEFAULT_SETTINGS_NAME, ManualPath(dir)).c_str(), stdout);
        return 0;
    }
    case EStartAction::VERSION:
        std::fputs(VersionText().c_str(), stdout);
        return 0;
    case EStartAction::RUN:
        break;
    }
    return theApp.Run(argc, argv);
}
