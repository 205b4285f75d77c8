// tavrin-e2e-panel OUTDIR TEXT...: what the display's window would show, for the end-to-end
// tests to compare the screen with. Builds the main window's template (without its link) on
// the same X server as the display under test, writes OUTDIR/geometry.txt with the places of
// the name panel and the two lamps in the client area, and renders the name panel with each
// TEXT into OUTDIR/panel-<i>.png through the panel's own paint handler. The window is never
// shown, so nothing of it reaches the screen.
#include <QImage>
#include <QWidget>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/dialog.h"
#include "platform/winapp.h"
#include "res/resource.h"
#include "res/resources.h"
#include "ui/panel_static.h"

namespace {

std::string g_strOutDir;
std::vector<std::string> g_texts;
int g_nResult = 1;

class CRenderDlg : public CDialog {
public:
    CRenderDlg() : CDialog(FindDialogTemplate(IDD_UMD_DIALOG)) {}

protected:
    void DoDataExchange(CDataExchange* pDX) override {
        CDialog::DoDataExchange(pDX);
        DDX_Control(pDX, IDC_NAME, m_wndName);
        DDX_Control(pDX, IDC_TALLY_LEFT, m_wndTallyLeft);
        DDX_Control(pDX, IDC_TALLY_RIGHT, m_wndTallyRight);
    }

    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        g_nResult = Render() ? 0 : 1;
        // Never shown: Create() finds no window left and returns.
        DestroyWindow();
        return FALSE;
    }

private:
    bool Render() {
        FILE* pGeometry = std::fopen((g_strOutDir + "/geometry.txt").c_str(), "w");
        if (pGeometry == nullptr) {
            return false;
        }
        const std::pair<const char*, CSpecialStatic*> controls[] = {
            {"panel", &m_wndName}, {"left", &m_wndTallyLeft}, {"right", &m_wndTallyRight}};
        for (const auto& [name, pControl] : controls) {
            const QRect r = pControl->GetWidget()->geometry();
            std::fprintf(pGeometry, "%s %d %d %d %d\n", name, r.x(), r.y(), r.width(), r.height());
        }
        std::fclose(pGeometry);
        for (std::size_t i = 0; i < g_texts.size(); ++i) {
            m_wndName.SetWindowText(g_texts[i]);
            const QImage image =
                m_wndName.GetWidget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
            const std::string path = g_strOutDir + "/panel-" + std::to_string(i) + ".png";
            if (!image.save(QString::fromStdString(path), "PNG")) {
                return false;
            }
        }
        return true;
    }

    CSpecialStatic m_wndName;
    CSpecialStatic m_wndTallyLeft;
    CSpecialStatic m_wndTallyRight;
};

class CRenderApp : public CWinApp {
public:
    BOOL InitInstance() override {
        CWinApp::InitInstance();
        CRenderDlg dlg;
        dlg.Create();
        return FALSE;
    }
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: tavrin-e2e-panel OUTDIR TEXT...\n");
        return 2;
    }
    g_strOutDir = argv[1];
    g_texts.assign(argv + 2, argv + argc);
    CRenderApp app;
    char* appArgv[] = {argv[0], nullptr};
    app.Run(1, appArgv);
    return g_nResult;
}
