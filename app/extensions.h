// The extensions beyond the display's own window: each is switched on by its own section of the
// settings file, read once when the main window opens, and renders the slots it watches on the
// window's board of watches (see image/watch_board.h). A file without those sections gives the
// display as it has always been.
#pragma once

#include <memory>
#include <string>
#include <vector>

class CUmdDlg;
class CWallWnd;
class CTslOutput;
class CDisplayMode;
class CStaleLamps;
class CMqttPublisher;
class CSourceFailover;
namespace web {
class CWebPages;
}

class CExtensions {
public:
    // bHeadless: a hub without a screen, where the window is never shown and a wall or a visible
    // window is reported and left out.
    explicit CExtensions(bool bHeadless = false);
    ~CExtensions();
    CExtensions(const CExtensions&) = delete;
    CExtensions& operator=(const CExtensions&) = delete;

    // Reads the sections of the window's settings file and starts what they switch on; bad
    // values are reported once, together. Call when the window has opened.
    void Start(CUmdDlg& dlg);
    // Detaches and ends everything Start began. Call when the window's teardown begins.
    void Stop();

    // What Start found wrong in the sections (also logged and shown).
    const std::vector<std::string>& Problems() const { return m_Problems; }
    // The outputs that run (for the log: "the web pages", ...), and those a section asked for
    // that could not start (by section: "[Web]").
    std::vector<std::string> RunningOutputs() const;
    const std::vector<std::string>& FailedOutputs() const { return m_Failed; }
    // What a hub cannot run with (a settings file that is not text, a gateway that cannot be
    // dialled, a CA file that cannot be read, ...): a hub with any of these does not start.
    const std::vector<std::string>& SettingsFaults() const { return m_Faults; }
    // The wall of displays, when [Wall] asks for one.
    CWallWnd* Wall() const { return m_pWall.get(); }
    // The web pages, when [Web] serves them.
    web::CWebPages* Web() const { return m_pWeb.get(); }
    // The sources that take the gateway's place (or stand by for it), when [Source] names any.
    CSourceFailover* Source() const { return m_pSource.get(); }

private:
    void StartDisplay(CUmdDlg& dlg, const std::string& file);
    void StartWall(CUmdDlg& dlg, const std::string& file);
    void StartTsl(CUmdDlg& dlg, const std::string& file);
    void StartWeb(CUmdDlg& dlg, const std::string& file);
    void StartMqtt(CUmdDlg& dlg, const std::string& file);
    void StartSource(CUmdDlg& dlg, const std::string& file);
    // Show=hidden (only beside another output), and a main window kept off a full-screen wall.
    void PlaceMainWindow(CUmdDlg& dlg, const std::string& file);
    // A hub without a screen: what [Display] asks of the window is reported, and the window
    // stays hidden.
    void RefuseWindow(const std::string& file);
    // The monitor the main window opens on (from 0).
    int MainWindowMonitor() const;

    bool m_bHeadless = false;
    CUmdDlg* m_pDlg = nullptr;
    std::unique_ptr<CWallWnd> m_pWall;
    std::unique_ptr<CDisplayMode> m_pDisplay; // [Display]
    std::unique_ptr<CStaleLamps> m_pLamps;    // the lamps' stale policy without [Display]
    std::unique_ptr<web::CWebPages> m_pWeb;
    std::vector<std::string> m_Problems;
    std::vector<std::string> m_Failed;
    std::vector<std::string> m_Faults;
    std::unique_ptr<CTslOutput> m_pTsl; // [TSL]: TSL UMD output
    // [MQTT]: publishing to each broker listed, one publisher per broker.
    std::vector<std::unique_ptr<CMqttPublisher>> m_Mqtt;
    std::unique_ptr<CSourceFailover> m_pSource; // [Source]: fed by hubs through brokers
};
