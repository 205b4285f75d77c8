#include "app/extensions.h"

#include <algorithm>

#include "app/settings.h"
#include "app/settings_check.h"
#include "app/command_line.h"
#include "display/display_mode.h"
#include "display/stale_lamps.h"
#include "mqtt/source_failover.h"
#include "mqtt/mqtt_publisher.h"
#include "mqtt/mqtt_section.h"
#include "outputs/tsl_output.h"
#include "outputs/tsl_section.h"
#include "platform/event_log.h"
#include "platform/section_settings.h"
#include "platform/window_mode.h"
#include "ui/umd_dlg.h"
#include "wall/wall_section.h"
#include "wall/wall_wnd.h"
#include "web/web_section.h"

namespace {

// The sections that switch on something beyond the fixed window.
constexpr const char* EXTENSION_SECTIONS[] = {DISPLAY_SECTION, "Wall",       "TSL",
                                              "Web",           MQTT_SECTION, SOURCE_SECTION};

bool AnyExtensionSection(const std::string& file) {
    for (const char* section : EXTENSION_SECTIONS) {
        if (CSectionSettings(file, section, nullptr).Present()) {
            return true;
        }
    }
    return false;
}

std::string ScreenText(int nScreen) {
    return nScreen > 0 ? "monitor " + std::to_string(nScreen) : "the primary monitor";
}

std::string PlaceText(bool bPosition, const CPoint& pt, bool bSize, const CSize& sz) {
    std::string text;
    if (bPosition) {
        text += " at " + std::to_string(pt.x) + "," + std::to_string(pt.y);
    }
    if (bSize) {
        text += ", " + std::to_string(sz.cx) + "x" + std::to_string(sz.cy);
    }
    return text;
}

std::string DescribeDisplay(const DisplayOptions& o) {
    std::string text = o.bFullScreen  ? "full screen on " + ScreenText(o.nScreen)
                       : o.bResizable ? "sizable window"
                                      : "fixed window";
    if (!o.bFullScreen) {
        text += PlaceText(o.bPosition, o.ptPosition, o.bSize, o.szSize);
    }
    if (o.eShow == EDisplayShow::MINIMIZED) {
        text += ", minimized";
    }
    if (!o.strLabel.empty()) {
        text += ", label \"" + o.strLabel + "\"";
    }
    return text;
}

std::string DescribeWall(const WallOptions& o, const WallGrid& grid) {
    const std::size_t nTiles = o.tiles.size();
    std::string text = std::to_string(nTiles) + (nTiles == 1 ? " tile" : " tiles") + " in " +
                       std::to_string(grid.nColumns) +
                       (grid.nColumns == 1 ? " column" : " columns");
    text += o.bFullScreen ? ", full screen on " + ScreenText(o.nScreen)
                          : ", a window" + PlaceText(o.bPosition, o.ptPosition, o.bSize, o.szSize);
    return text;
}

} // namespace

CExtensions::CExtensions(bool bHeadless) : m_bHeadless(bHeadless) {}

CExtensions::~CExtensions() {
    Stop();
}

void CExtensions::Start(CUmdDlg& dlg) {
    m_pDlg = &dlg;
    m_Problems.clear();
    m_Failed.clear();
    m_Faults.clear();
    const std::string file = dlg.SettingsFile();
    if (m_bHeadless) {
        // The window logged what it found in the file; a hub does not run on some of it.
        m_Faults = CheckSettingsFile(file, IP_CHARS_FROM_OPTION_FILE).hubFaults;
        for (std::string& fault : BrokerSettingsFaults(file)) {
            m_Faults.push_back(std::move(fault));
        }
        if (!m_Faults.empty()) {
            return; // it does not start: no output opens a port or a connection meanwhile
        }
    }
    // One stale policy and one main crosspoint on the board, before any output reads them.
    const CSectionSettings display(file, DISPLAY_SECTION, &m_Problems);
    const bool bAny = AnyExtensionSection(file);
    dlg.Board().SetStalePolicy(ReadStalePolicy(display, bAny));
    dlg.Board().SetMainWatch(dlg.MonitoredCrosspoint());
    if (bAny) {
        LogEvent("stale tally: %s, for every output", StaleTallyWord(dlg.Board().StalePolicy()));
    }
    // Each extension starts when its section is present.
    StartDisplay(dlg, file);
    StartWall(dlg, file);
    StartTsl(dlg, file);
    StartWeb(dlg, file);
    StartMqtt(dlg, file);
    StartSource(dlg, file);
    PlaceMainWindow(dlg, file);
    ReportSettingsProblems(m_Problems);
}

void CExtensions::StartDisplay(CUmdDlg& dlg, const std::string& file) {
    if (m_bHeadless) {
        RefuseWindow(file);
        return;
    }
    const CSectionSettings display(file, DISPLAY_SECTION, &m_Problems);
    if (display.Present()) {
        m_pDisplay =
            std::make_unique<CDisplayMode>(dlg, ReadDisplayOptions(display, GetMonitorCount()));
        m_pDisplay->Start();
        LogEvent("display: %s", DescribeDisplay(m_pDisplay->Options()).c_str());
    } else if (AnyExtensionSection(file)) {
        // The window's lamps show a tally that is not live as the other outputs do.
        m_pLamps = std::make_unique<CStaleLamps>(dlg);
        m_pLamps->Start();
    }
}

void CExtensions::RefuseWindow(const std::string& file) {
    // Read quietly: only what asks for a window to be seen is worth a line here.
    const CSectionSettings display(file, DISPLAY_SECTION, nullptr);
    const std::string what = ": a hub without a screen (--headless) shows no window; the window "
                             "stays hidden and the other outputs run.";
    if (display.Has("FullScreen") && display.Bool("FullScreen", false)) {
        m_Problems.push_back("[Display] FullScreen=" + display.Text("FullScreen", "") + what);
    }
    if (display.Has("Show") && display.Choice("Show", {"normal", "minimized", "hidden"}, 2) != 2) {
        m_Problems.push_back("[Display] Show=" + display.Text("Show", "") + what);
    }
}

void CExtensions::StartWall(CUmdDlg& dlg, const std::string& file) {
    if (m_bHeadless) {
        if (CSectionSettings(file, "Wall", nullptr).Present()) {
            m_Problems.push_back("[Wall]: a hub without a screen (--headless) shows no wall; the "
                                 "section is left out and the other outputs run.");
        }
        return;
    }
    WallOptions wall;
    if (!ReadWallSection(file, &wall, &m_Problems)) {
        return;
    }
    m_pWall = std::make_unique<CWallWnd>(std::move(wall));
    if (m_pWall->Open(&dlg, dlg.Board())) {
        m_pWall->ShowWhenIdle();
        LogEvent("wall: %s", DescribeWall(m_pWall->Options(), m_pWall->Grid()).c_str());
    } else {
        m_pWall.reset();
    }
}

void CExtensions::StartTsl(CUmdDlg& dlg, const std::string& file) {
    TslConfig config;
    if (dlg.Image() == nullptr ||
        !ReadTslSection(file, dlg.MonitoredCrosspoint(), &config, &m_Problems)) {
        return;
    }
    m_pTsl = std::make_unique<CTslOutput>(std::move(config));
    m_pTsl->Start(dlg.Board());
}

void CExtensions::StartWeb(CUmdDlg& dlg, const std::string& file) {
    web::CWebOptions web;
    if (!ReadWebSection(file, &m_Problems, &web)) {
        return;
    }
    if (m_pTsl != nullptr) {
        web.tsl.push_back(web::CTslCounts{m_pTsl->ReceiverName(), m_pTsl->SharedCounters()});
    }
    std::string error;
    m_pWeb = web::CWebPages::Start(dlg.Board(), &dlg.LinkCounters(), web, &error);
    if (m_pWeb == nullptr) {
        m_Failed.push_back("[Web]");
        m_Problems.push_back("[Web] Listen=" + web.strAddress + ":" + std::to_string(web.nPort) +
                             ": cannot listen there (" + error + "); the pages are not served.");
    }
}

std::vector<std::string> CExtensions::RunningOutputs() const {
    std::vector<std::string> names;
    for (const auto& [bOn, pszName] :
         {std::pair{m_pWall != nullptr, "the wall"}, std::pair{m_pTsl != nullptr, "TSL output"},
          std::pair{m_pWeb != nullptr, "the web pages"},
          std::pair{!m_Mqtt.empty(), "MQTT publishing"}}) {
        if (bOn) {
            names.emplace_back(pszName);
        }
    }
    return names;
}

namespace {

std::string JoinNames(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) {
        text += (text.empty() ? "" : ", ") + name;
    }
    return text;
}

} // namespace

void CExtensions::StartMqtt(CUmdDlg& dlg, const std::string& file) {
    MqttPublishSettings settings;
    if (!ReadMqttSection(file, &m_Problems, &settings)) {
        return;
    }
    const bool bSource = CSectionSettings(file, SOURCE_SECTION, nullptr).Present();
    if (settings.bRouter && bSource) {
        // A display fed by the broker holds only the crosspoints it watches: the rest of its
        // image is not the router's, and must never go out as if it were. It relays its own
        // displays only; asking for more is a reported problem.
        if (CSectionSettings(file, MQTT_SECTION, nullptr).Has("Router")) {
            m_Problems.push_back("[MQTT] Router=1: a display fed by the broker ([Source]) knows "
                                 "only the crosspoints it watches; the whole router is not "
                                 "published.");
        }
        settings.bRouter = false;
    }
    if (bSource) {
        const std::vector<std::string> followed = ReadSourcePrefixes(file);
        if (std::find(followed.begin(), followed.end(), settings.strPrefix) != followed.end()) {
            // Its own displays would go out on the topics it follows, and come back as the
            // router.
            m_Problems.push_back(
                "[MQTT] Prefix=" + settings.strPrefix +
                (followed.size() == 1 ? ": the prefix [Source] follows"
                                      : ": one of the prefixes [Source] follows") +
                "; a display fed by the broker cannot publish under the prefix it follows. "
                "Nothing is published (give [MQTT] another Prefix).");
            return;
        }
    }
    // One stale policy for every output: the display's [Display] StaleTally.
    settings.eStale = dlg.Board().StalePolicy();
    // Each broker its own publisher: its own session, last will, retained state and counts,
    // so that a broker that is down holds up none of the others.
    std::vector<MqttOptions> brokers = std::move(settings.brokers);
    if (brokers.empty()) {
        brokers.push_back(settings.connection);
    }
    const CRosterList displays = ListOutputDisplays(file);
    // A hub that follows other hubs ([Source]) publishes their router, not its gateway's.
    const bool bFollows = CSectionSettings(file, "Source", nullptr).Present();
    for (MqttOptions& broker : brokers) {
        MqttPublishSettings one = settings;
        one.connection = std::move(broker);
        auto pPublisher = std::make_unique<CMqttPublisher>(std::move(one));
        pPublisher->SetSoftwareVersion(TavrinVersion());
        if (!bFollows) {
            pPublisher->SetGatewayCounters(&dlg.LinkCounters());
        }
        std::string error;
        if (!pPublisher->Start(dlg.Board(), displays, &error)) {
            m_Problems.push_back("[MQTT] " +
                                 (brokers.size() == 1
                                      ? error + "; nothing is published."
                                      : BrokerName(pPublisher->Settings().connection) + ": " +
                                            error + "; nothing is published there."));
            if (m_Failed.empty() || m_Failed.back() != "[MQTT]") {
                m_Failed.push_back("[MQTT]");
            }
            continue;
        }
        m_Mqtt.push_back(std::move(pPublisher));
    }
}

void CExtensions::StartSource(CUmdDlg& dlg, const std::string& file) {
    MqttSourceSettings settings;
    if (!ReadSourceSection(file, &m_Problems, &settings)) {
        return;
    }
    m_pSource = std::make_unique<CSourceFailover>(std::move(settings), file);
    std::string error;
    if (!m_pSource->Start(dlg, &error)) {
        m_Problems.push_back("[Source] " + error + "; the gateway link is used.");
        m_pSource.reset();
    }
}

int CExtensions::MainWindowMonitor() const {
    const int nCount = GetMonitorCount();
    if (m_pDisplay == nullptr) {
        return GetPrimaryMonitor();
    }
    const DisplayOptions& o = m_pDisplay->Options();
    if (o.bFullScreen) {
        return o.nScreen > 0 && o.nScreen <= nCount ? o.nScreen - 1 : GetPrimaryMonitor();
    }
    for (int i = 0; o.bPosition && i < nCount; ++i) {
        CRect rc;
        if (GetMonitorRect(i, &rc) && o.ptPosition.x >= rc.left && o.ptPosition.x < rc.right &&
            o.ptPosition.y >= rc.top && o.ptPosition.y < rc.bottom) {
            return i;
        }
    }
    return GetPrimaryMonitor();
}

void CExtensions::PlaceMainWindow(CUmdDlg& dlg, const std::string& file) {
    DialogOpening opening = dlg.GetOpening();
    const std::vector<std::string> outputs = RunningOutputs();
    if (m_bHeadless) {
        opening.bHidden = true;
        dlg.SetOpening(opening);
        if (!outputs.empty()) {
            LogEvent("hub without a screen: running %s", JoinNames(outputs).c_str());
        }
        return;
    }
    if (m_pDisplay != nullptr && m_pDisplay->Options().eShow == EDisplayShow::HIDDEN) {
        // A display nobody can see must be doing something else, or it is only lost.
        if (!outputs.empty()) {
            opening.bHidden = true;
            dlg.SetOpening(opening);
            LogEvent("display: the main window is hidden; still running: %s",
                     JoinNames(outputs).c_str());
            return;
        }
        CSectionSettings(file, DISPLAY_SECTION, &m_Problems)
            .Problem("Show", "hidden",
                     "no other output (a wall, [TSL] or [Web]) runs, so nothing would show",
                     "normal");
    }
    if (m_pWall == nullptr || !m_pWall->Options().bFullScreen || opening.bMinimized ||
        (m_pDisplay != nullptr &&
         (m_pDisplay->Options().bPosition || m_pDisplay->Options().bFullScreen))) {
        return;
    }
    // A full-screen wall on the main window's monitor: the main window goes to another monitor,
    // or, with only the one, opens minimized, so that it never covers the wall.
    const int nWallScreen = m_pWall->Options().nScreen;
    const int nCount = GetMonitorCount();
    const int nWall =
        nWallScreen >= 1 && nWallScreen <= nCount ? nWallScreen - 1 : GetPrimaryMonitor();
    const int nMain = MainWindowMonitor();
    if (nWall != nMain) {
        return;
    }
    for (int i = 0; i < nCount; ++i) {
        if (i != nWall) {
            opening.nMonitor = i;
            dlg.SetOpening(opening);
            LogEvent("display: the main window opens on monitor %d, beside the full-screen wall",
                     i + 1);
            return;
        }
    }
    opening.bMinimized = true;
    dlg.SetOpening(opening);
    LogEvent("display: the main window opens minimized: the full-screen wall covers the only "
             "monitor");
}

void CExtensions::Stop() {
    // Each output lets go of the board as it ends.
    m_pDisplay.reset();
    m_pLamps.reset();
    m_pWall.reset();
    m_pTsl.reset();
    m_pWeb.reset();
    // Says "offline" to each broker, and waits briefly for each to take it, side by side.
    CMqttPublisher::StopAll(m_Mqtt);
    m_pSource.reset();
    m_pDlg = nullptr;
}
