#include "display/display_options.h"

#include "image/person_text.h"
#include "platform/section_settings.h"

namespace {
// Screen= is checked against the monitors found; this only keeps the number sensible.
constexpr int MAX_SCREEN = 64;
} // namespace

DisplayOptions ReadDisplayOptions(const CSectionSettings& section, int nMonitors) {
    DisplayOptions options;
    options.bResizable = section.Bool("Resizable", false);
    options.bFullScreen = section.Bool("FullScreen", false);
    options.bStayOnTop = section.Bool("StayOnTop", false);
    options.bLockKeys = section.Bool("LockKeys", false);
    options.strLabel = PersonText(section.Text("Label", ""));
    const int nScreen = section.Int("Screen", 0, 0, MAX_SCREEN);
    if (nScreen > nMonitors) {
        section.Problem("Screen", std::to_string(nScreen),
                        "there is no monitor " + std::to_string(nScreen) + " (" +
                            std::to_string(nMonitors) + " found)",
                        "the primary monitor");
    } else {
        options.nScreen = nScreen;
    }
    options.bPosition =
        section.Position("Position", &options.ptPosition, "the centre of the screen");
    options.bSize = section.Extent("Size", &options.szSize, DISPLAY_MIN_SIZE, DISPLAY_MAX_SIZE,
                                   "the window's own size");
    if (options.bSize && !options.bResizable) {
        section.Problem("Size", section.Text("Size", ""),
                        "only a sizable window (Resizable=1) takes a size", "the fixed size");
        options.bSize = false;
    }
    options.eShow =
        static_cast<EDisplayShow>(section.Choice("Show", {"normal", "minimized", "hidden"}, 0));
    return options;
}

EStaleTally ReadStalePolicy(const CSectionSettings& display, bool bAnyExtension) {
    // The sections beyond [Setup] did not exist for the fixed window: with any of them, a tally
    // that is not live is never shown at full brightness unless the file asks for it.
    const int def = static_cast<int>(bAnyExtension ? EStaleTally::DIM : EStaleTally::KEEP);
    return static_cast<EStaleTally>(display.Choice("StaleTally", {"keep", "dim", "off"}, def));
}
