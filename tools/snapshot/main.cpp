// tavrin-snapshot <folder> [zoom]: paints the display's self-painting controls off screen and
// writes them as PNG files into the folder: the three lamp states, the name panel with a
// source name and with a status text, and the progress bar at 50 %.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/dc.h"
#include "platform/dialog_template.h"
#include "platform/winapp.h"
#include "ui/panel_static.h"
#include "ui/text_progress.h"

namespace {

// All the work happens in InitInstance, which paints and saves one control after another;
// m_nFailures carries the outcome to ExitInstance.
class CSnapshotApp : public CWinApp {
public:
    CSnapshotApp(std::string folder, int nZoom) : m_strFolder(std::move(folder)), m_nZoom(nZoom) {}

    BOOL InitInstance() override {
        const DWORD style = WS_CHILD | WS_VISIBLE;
        struct Lamp {
            const char* name;
            COLORREF colour;
        };
        for (const Lamp& lamp :
             {Lamp{"lamp_red", RGB(255, 0, 0)}, Lamp{"lamp_green", RGB(0, 255, 0)},
              Lamp{"lamp_off", RGB(0, 0, 0)}}) {
            CSpecialStatic wnd;
            wnd.Create("", style, CRect{0, 0, 60, 60}, nullptr, 1008);
            wnd.SetColors(lamp.colour, lamp.colour);
            Save(wnd, lamp.name);
        }
        struct Panel {
            const char* name;
            const char* text;
        };
        // In Windows label text && stands for a literal ampersand and a single & marks the next
        // letter as the mnemonic, so the last text reads "R&D Cam" with the C marked.
        for (const Panel& shot : {Panel{"panel_name", "CAM 1"}, Panel{"panel_status", "Connect..."},
                                  Panel{"panel_mnemonic", "R&&D &Cam"}}) {
            CSpecialStatic panel;
            panel.Create(shot.text, style, CRect{0, 0, 320, 60}, nullptr, 1007);
            Save(panel, shot.name);
        }
        CTextProgressCtrl bar;
        bar.Create(style | PBS_SMOOTH, CRect{0, 0, 200, 20}, nullptr, 1);
        bar.SetRange(0, 100);
        // Hands the bar its own window font as the text font; with no font set, this step is
        // skipped.
        if (CFont* pFont = GetWindowFont(&bar)) {
            LOGFONT lf{};
            pFont->GetLogFont(&lf);
            bar.SetTextFont(lf);
        }
        bar.SetPos(50);
        bar.SetWindowText("50%");
        Save(bar, "progress_50");
        // By the MFC convention FALSE means no message loop is entered: the pictures are already
        // written.
        return FALSE;
    }

    int ExitInstance() override { return m_nFailures == 0 ? EXIT_SUCCESS : EXIT_FAILURE; }

private:
    // A failed write is reported and counted, and the remaining pictures are still attempted. With
    // folder "out", lamp_red goes to out/lamp_red.png.
    void Save(CWnd& wnd, const char* name) {
        const std::string path = m_strFolder + "/" + name + ".png";
        if (!SaveWindowImage(&wnd, path, m_nZoom)) {
            std::fprintf(stderr, "tavrin-snapshot: cannot write %s\n", path.c_str());
            ++m_nFailures;
        }
    }

    std::string m_strFolder;
    int m_nZoom;
    int m_nFailures = 0;
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: tavrin-snapshot <folder> [zoom]\n");
        return EXIT_FAILURE;
    }
    // atoi gives 0 for text that is not a number, so the range check below turns that away too.
    const int zoom = argc >= 3 ? std::atoi(argv[2]) : 1;
    if (zoom < 1 || zoom > 16) {
        std::fprintf(stderr, "tavrin-snapshot: zoom must be 1 to 16\n");
        return EXIT_FAILURE;
    }
    // The error code overload does not throw on a file system error; a folder that could not be
    // made shows up as failed writes in Save.
    std::error_code ec;
    std::filesystem::create_directories(argv[1], ec);
    // No screen is needed to paint into pictures.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Only the program name is passed on, so the folder and zoom stay out of the application's own
    // arguments; the null ends the list as in a normal argv.
    char* args[] = {argv[0], nullptr};
    CSnapshotApp app(argv[1], zoom);
    return app.Run(1, args);
}
