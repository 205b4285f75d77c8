// CUmdDlg: the display's one window, and the home of the link state record.
//
// Its member functions are defined in ui/ beside it: the window itself, the link control, the
// message handling and the readout; the settings in app/.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "image/crosspoint_model.h"
#include "image/description_table.h"
#include "image/feed_host.h"
#include "image/link_status.h"
#include "image/watch_board.h"
#include "image/router_image.h"
#include "link/frame_assembler.h"
#include "ui/link_log.h"
#include "ui/link_messages.h"
#include "platform/dialog.h"
#include "platform/statusbar.h"
#include "ui/panel_static.h"
#include "ui/text_progress.h"

class CLinkSocket;

// Shared with the watchdog thread.
extern std::atomic<bool> g_bStopWatchdog;
extern std::atomic<int> g_nMissedHeartbeats;

class CUmdDlg : public CDialog, protected FrameAssembler, public IFeedHost {
    TAVRIN_MESSAGE_MAP()

public:
    explicit CUmdDlg(CWnd* pParent = nullptr, const LinkTiming& timing = LinkTiming());
    ~CUmdDlg() override;

    // --- Window (ui/umd_dlg.cpp) ---
    BOOL OnInitDialog() override;
    void UpdateStatusBar();

    // --- Settings file (app/settings.cpp) ---
    void LoadSettings();
    void SaveSettings();

    // --- Link control (ui/umd_link_control.cpp) ---
    int ConnectNow();
    int CloseLink();
    int ResetLink();
    int RestartLink(const char* pszStatus = nullptr);
    int StartWatchdog();
    int StopWatchdog();
    static unsigned RunWatchdog(CUmdDlg* pDlg);
    int SendHeartbeat();

    // --- Message handling (ui/umd_message_handling.cpp) ---
    int HandleFrame(const std::uint8_t* frame, int size);
    int HandleDownloadFrame(const std::uint8_t* frame, int size);
    int HandleLiveFrame(const std::uint8_t* frame, int size);

    // --- Readout (ui/readout.cpp) ---
    void ShowSource(int source);
    void ShowTally(int source, int group);
    // The monitored crosspoint as the settings name it.
    CrosspointWatch MonitoredCrosspoint() const;

    // --- The board of watches (ui/router_consumers.cpp) ---
    // Every output registers its crosspoints and itself here; the window feeds it message by
    // message and tells it the link's state.
    CWatchBoard& Board() override { return m_Board; }
    const CWatchBoard& Board() const { return m_Board; }
    const LinkStatus& CurrentLinkStatus() const { return m_LinkStatus; }
    // What the link has done so far; safe to read from any thread.
    const CLinkCounters& LinkCounters() const { return m_linkLog.Counters(); }
    const RouterImage* Image() const { return m_pImage; }
    const DescriptionTable& Descriptions() const { return m_Descriptions; }
    // The settings file that was read: the -f file, or the default file.
    std::string SettingsFile() const;
    // Run when the window has opened (settings read, link starting) and when its teardown
    // begins: the place where the extensions beyond the window attach and detach.
    std::function<void()> m_pfnOpened;
    std::function<void()> m_pfnClosing;

    // --- A source other than the gateway link (ui/external_feed.cpp) ---
    // While a feed is attached the window makes no gateway connection: the feed writes what it
    // learns into the board's router model, and the window and every output show it alike. A
    // restart (the setup dialogs' OK) asks the feed to start over.
    void AttachFeed(IRouterFeed* pFeed) override;
    bool HasFeed() const { return m_pFeed != nullptr; }
    void FeedModelChanged() override;
    void FeedEndRead() override;
    // A status text for the name panel when given.
    void FeedState(LinkState eState) override { FeedState(eState, nullptr); }
    void FeedState(LinkState eState, const char* pszStatus);
    void FeedStatus(const LinkStatus& status) override;
    void FeedRenamed() override { UpdateStatusBar(); }
    // A feed that keeps the gateway link has it write a board of its own (one of the feed's
    // sources); the window shows what the feed hands it.
    void SetLinkBoard(CWatchBoard* pBoard) override { m_pLinkBoard = pBoard; }
    std::uint64_t LinkFrames() const override {
        return m_linkLog.Counters().nFramesReceived.load(std::memory_order_relaxed);
    }
    std::string LinkName() const override { return m_strIp + ":" + std::to_string(m_nPort); }

    // --- Settings (Part of the record written by the settings file and the setup dialogs) ---
    std::string m_strIniPath;
    BOOL m_bUseIniFile = FALSE;
    std::string m_strIp;
    int m_nPort = 0;
    std::atomic<int> m_nId{0};
    int m_nDst = 0;
    int m_nLevel = 0;
    int m_nTallyGroup = 0;
    BOOL m_bDescription = FALSE;

    // --- Link state ---
    CLinkSocket* m_pSocket = nullptr;
    std::mutex m_csSocket;
    std::unique_ptr<std::thread> m_pWatchdog;
    // Counts the connections made; the watchdog's posted messages carry the number of the
    // connection they are about, so a verdict on an old connection cannot touch a new one.
    std::atomic<unsigned> m_nConnection{0};
    BOOL m_bInitialized = FALSE;
    int m_nDownloadCount = 0;
    BOOL m_bImageRequested = FALSE;
    // The download guard: the count it last saw, and the periods since that count changed.
    int m_nGuardCount = 0;
    int m_nGuardIdlePeriods = 0;
    std::atomic<int> m_bPrimaryError{0};
    int m_nSource = 0;
    RouterImage* m_pImage = nullptr;
    DescriptionTable m_Descriptions;
    std::uint8_t m_RecvBuf[RECV_BUFFER_SIZE] = {};
    using FrameAssembler::m_FrameBuf;
    using FrameAssembler::m_nFrameCount;
    using FrameAssembler::m_nFrameLen;
    using FrameAssembler::m_pFrames;

    // --- Controls ---
    CSpecialStatic m_wndName;
    CSpecialStatic m_wndTallyLeft;
    CSpecialStatic m_wndTallyRight;
    CTextProgressCtrl m_wndProgress;
    CStatusBar m_wndStatusBar;

    const LinkTiming& Timing() const { return m_timing; }

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    void PostNcDestroy() override;
    void OnCreateFrame() override;

    // Handlers.
    void OnTimer(UINT nIDEvent);
    LRESULT OnLinkReceive(WPARAM wParam, LPARAM lParam);
    LRESULT OnLinkConnected(WPARAM wParam, LPARAM lParam);
    LRESULT OnLinkClosed(WPARAM wParam, LPARAM lParam);
    LRESULT OnLinkError(WPARAM wParam, LPARAM lParam);
    LRESULT OnWatchdogExpired(WPARAM wParam, LPARAM lParam);
    LRESULT OnHeartbeatUnanswered(WPARAM wParam, LPARAM lParam);
    LRESULT OnSysCommand(WPARAM nID, LPARAM lParam);
    void OnPaint();
    LRESULT OnQueryDragIcon(WPARAM wParam, LPARAM lParam);
    void OnSetupConnect();
    void OnSetupUmd();
    void OnSetupSendCommand();

private:
    // Sends one whole frame through the current socket; the result is not examined.
    void SendFrame(const std::uint8_t* frame, std::size_t size);
    // An acknowledgement, counted as a frame answered.
    void SendAck(const std::uint8_t (&ack)[ACK_SIZE]);
    // Full readout after the download, after a write of image offsets [first, end), and after
    // an extended write (bank-1 offsets [first, end), the description of descSource): source,
    // name and lamps.
    void ReadoutDownload();
    void ReadoutFull(int first, int end);
    void ReadoutExtWrite(int first, int end, int descSource);
    void ReadoutRecord(int destination, int source);
    // Puts the crosspoint model's text and tally on the controls.
    void ShowMonitor();
    void ShowLinkMonitor();
    void ShowText(std::string_view text);
    void ShowLamps(int value);
    // The outputs' main crosspoint follows the members after a setup dialog.
    void FollowSetup();
    // Sets the link's state (with the download count) and tells the consumers when it changed.
    void SetLinkState(LinkState eState);
    void SetUnansweredPeriods(int nPeriods);
    void ApplyCrosspointRecords(const std::uint8_t* frame, int size);
    void HandleExtWrite(const std::uint8_t* frame, int size);
    // Shows a status text in the name panel and has it repainted with erase.
    void ShowStatus(const char* pszText);
    // RestartLink's steps; a paced restart connects at once only when the previous connect
    // request is at least the retry gap ago, and otherwise arms TIMER_RETRY for the rest.
    int Restart(const char* pszStatus, bool bPaced);
    // The download and reassembly state of a connection that has not begun.
    void ClearConnectionState();
    // Waits out one heartbeat period; returns early when a stop is asked for.
    void WatchdogPause();

    // The board the gateway link writes: the window's own, or a feed's (see SetLinkBoard).
    CWatchBoard& LinkBoard() { return m_pLinkBoard != nullptr ? *m_pLinkBoard : m_Board; }
    // The link's texts and readouts reach the window while it shows the link.
    bool LinkShown() const {
        return m_pLinkBoard == nullptr || m_pFeed == nullptr || m_pFeed->ShowsGateway();
    }

    CWatchBoard m_Board;
    CWatchBoard* m_pLinkBoard = nullptr;
    LinkStatus m_LinkStatus;
    IRouterFeed* m_pFeed = nullptr;

    LinkTiming m_timing;
    CLinkLog m_linkLog;
    std::chrono::steady_clock::time_point m_lastConnect{};
    std::mutex m_csWatchdogWait;
    std::condition_variable m_cvWatchdogWait;
};
