// tavrin-e2e-wall OUTDIR WIDTH HEIGHT TEXT...: what a tile of the wall would show, for the
// end-to-end tests to compare the screen with. Renders, on the same X server as the display
// under test, one WIDTH x HEIGHT tile of the wall's own window per TEXT (shown as a
// description) into OUTDIR/tile-<i>.png. The window is never shown.
#include <QImage>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/winapp.h"
#include "wall/wall_wnd.h"

namespace {

std::string g_strOutDir;
int g_nWidth = 0;
int g_nHeight = 0;
std::vector<std::string> g_texts;
int g_nResult = 1;

bool Render() {
    RouterImage image;
    const std::uint8_t route[] = {0, 1}; // destination 1, level 1: source 1
    image.StoreBytes(0, 0x2000, route, 2);
    for (std::size_t i = 0; i < g_texts.size(); ++i) {
        DescriptionTable descriptions;
        std::uint8_t text[16];
        std::memset(text, ' ', sizeof text);
        std::memcpy(text, g_texts[i].data(), std::min<std::size_t>(16, g_texts[i].size()));
        descriptions.StoreDescription(0, 1, text);
        WallOptions options;
        options.tiles = ParseTileList("1/1/1/d", nullptr);
        CWatchBoard board;
        CWallWnd wall(options);
        if (!wall.Open(nullptr, board)) {
            return false;
        }
        board.OnDownloadComplete(image, descriptions);
        board.EndRead();
        board.SetLinkStatus(LinkStatus{LinkState::LIVE, 254, 0});
        wall.GetWidget()->resize(g_nWidth, g_nHeight);
        const QImage tile =
            wall.GetWidget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const std::string path = g_strOutDir + "/tile-" + std::to_string(i) + ".png";
        if (!tile.save(QString::fromStdString(path), "PNG")) {
            return false;
        }
    }
    return true;
}

class CRenderApp : public CWinApp {
public:
    BOOL InitInstance() override {
        CWinApp::InitInstance();
        g_nResult = Render() ? 0 : 1;
        return FALSE;
    }
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: tavrin-e2e-wall OUTDIR WIDTH HEIGHT TEXT...\n");
        return 2;
    }
    g_strOutDir = argv[1];
    g_nWidth = std::atoi(argv[2]);
    g_nHeight = std::atoi(argv[3]);
    g_texts.assign(argv + 4, argv + argc);
    CRenderApp app;
    char* appArgv[] = {argv[0], nullptr};
    app.Run(1, appArgv);
    return g_nResult;
}
