// The display's entry point: one application object, which runs the main window.
#include "app/umd_app.h"

namespace {
// Constructed before start-up, as the application object always is.
CUmdApp theApp;
} // namespace

int main(int argc, char** argv) {
    return theApp.Run(argc, argv);
}
