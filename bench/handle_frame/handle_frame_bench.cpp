// Time to handle one live FN_WRITE frame, readout included (name text and lamp colours set,
// controls invalidated; the paint itself is the event loop's and is not counted here).
#include <benchmark/benchmark.h>

#include <QApplication>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

#include "link/protocol.h"
#include "platform/app_env.h"
#include "platform/msgbox.h"
#include "ui/umd_dlg.h"

namespace {

std::unique_ptr<CUmdDlg> MakeWindow() {
    // Loopback settings; the connect timer is stopped, so nothing is ever contacted.
    const std::string ini = "/tmp/tavrin-bench-" + std::to_string(::getpid()) + ".ini";
    std::ofstream(ini) << "[Setup]\nIP=127.0.0.1\nIPPort=9\nDst=1\nID=2\nLV=1\nTALLY=1\n"
                          "DESCRIPTION=0\n";
    AfxSetCommandLine("-f " + ini);
    auto dlg = std::make_unique<CUmdDlg>();
    dlg->Create();
    dlg->KillTimer(TIMER_CONNECT);
    std::remove(ini.c_str());
    dlg->m_bInitialized = TRUE;
    return dlg;
}

void BM_HandleLiveWrite(benchmark::State& state) {
    static auto dlg = MakeWindow();
    // 00 0F 00 09 00 01 00 00 | 00 C4 01 | 20 00 | 00 05 : routes source 5 to destination 1.
    std::uint8_t frame[] = {0x00, 0x0F, 0x00, 0x09, CMD_DATA, 0x01, 0x00, 0x00,
                            0x00, 0xC4, 0x01, 0x20, 0x00, 0x00, 0x05, 0x00, 0x00};
    const int size = frame[1] + 2;
    for (auto _ : state) {
        frame[14] ^= 0x01; // alternate sources 4 and 5 so every readout changes the text
        dlg->HandleFrame(frame, size);
        benchmark::DoNotOptimize(dlg->m_nSource);
    }
    state.SetItemsProcessed(state.iterations());
    QCoreApplication::processEvents();
}
BENCHMARK(BM_HandleLiveWrite);

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    SetMessageBoxPresenter([](const std::string&, const std::string&, UINT) { return IDOK; });
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
