// The display's entry point: one application object, which runs the main window.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/settings.h"
#include "app/umd_app.h"

namespace {
// Constructed before start-up, as the application object always is.
CUmdApp theApp;

// A hub without a screen reaches no display server, whatever the environment names: the
// toolkit draws off screen, and it is given no server to open even for a GL context.
void LeaveDisplayServersAlone(std::vector<char*>* pArgs) {
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("QT_QPA_OFFSCREEN_NO_GLX", "1", 1);
    // The last -platform on the command line wins over any given before it.
    static char szPlatform[] = "-platform";
    static char szOffscreen[] = "offscreen";
    pArgs->push_back(szPlatform);
    pArgs->push_back(szOffscreen);
}

} // namespace

int main(int argc, char** argv) {
    // A mistyped option ends the program before anything starts: run on, it would read the
    // default settings file and dial the built-in gateway address.
    const std::string unknown = UnknownOption(argc, argv);
    if (!unknown.empty()) {
        std::fputs(BadOptionText(unknown).c_str(), stderr);
        return EXIT_SETTINGS_FAULT;
    }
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
    theApp.m_bHeadless = TakeHeadlessOption(&argc, argv);
    std::vector<char*> args(argv, argv + argc);
    if (theApp.m_bHeadless) {
        LeaveDisplayServersAlone(&args);
    }
    const int nArgs = static_cast<int>(args.size());
    args.push_back(nullptr);
    return theApp.Run(nArgs, args.data());
}
