/*
 * Runs several sources of router state side by side and copies the chosen one onto the host's
 * board. Each source feeds a board of its own, and that board's callbacks come back here with the
 * source's index: a read is mirrored if that source is shown, and a link change makes the choice
 * again. A timer also makes the choice, since silence causes no callback. Evaluate gathers the
 * facts for the selector, SwitchTo changes the shown index, and Mirror does the copying. The host
 * pointer is set only between Start and Stop, and most entry points return early without it.
 */
#include "mqtt/source_failover.h"

#include "mqtt/broker_source.h"
#include "platform/event_log.h"

namespace {

std::vector<MqttOptions> Brokers(const MqttSourceSettings& s) {
    return s.brokers.empty() ? std::vector<MqttOptions>{s.connection} : s.brokers;
}

std::vector<std::string> Prefixes(const MqttSourceSettings& s) {
    return s.prefixes.empty() ? std::vector<std::string>{s.strPrefix} : s.prefixes;
}

// Sizes the selector before any source exists, so it must agree with what Start builds: a gateway,
// two prefixes and two brokers give 1 + 2 * 2 = 5.
int SourceCount(const MqttSourceSettings& s) {
    return (s.bGateway ? 1 : 0) +
           static_cast<int>(Brokers(s).size() * Prefixes(s).size());
}

} // namespace

// --- One source ---

CSourceFailover::CSource::CSource(CSourceFailover& owner_, int nIndex_, bool bKnown)
    : owner(owner_), nIndex(nIndex_), pBoard(std::make_unique<CWatchBoard>(bKnown)) {
    pBoard->AddConsumer(this);
}

CSourceFailover::CSource::~CSource() {
    // The broker was started with this object as its host and feeds pBoard, so it goes while both
    // are still whole.
    pBroker.reset();
    pBoard->RemoveConsumer(this);
}

void CSourceFailover::CSource::FeedModelChanged() {
    // The display's main crosspoint may have moved since the last read, so it is copied before the
    // board looks at the model.
    pBoard->SetMainWatch(owner.MainWatch());
    pBoard->ModelChanged();
}

void CSourceFailover::CSource::FeedEndRead() {
    pBoard->ModelChanged();
    pBoard->EndRead();
}

void CSourceFailover::CSource::FeedState(LinkState eState) {
    pBoard->SetLinkStatus(LinkStatus{eState, 0, 0});
}

void CSourceFailover::CSource::OnLinkChanged(const CWatchBoard& /*board*/) {
    owner.OnSourceLink(nIndex);
}

void CSourceFailover::CSource::OnRouterChanged(const CWatchBoard& /*board*/) {
    owner.OnSourceRead(nIndex);
}

// --- The sources ---

CSourceFailover::CSourceFailover(MqttSourceSettings settings, std::string strFile)
    : m_settings(std::move(settings)), m_strFile(std::move(strFile)),
      m_bGateway(m_settings.bGateway),
      m_selector(SourceCount(m_settings), std::chrono::milliseconds(m_settings.nFailoverMs)) {}

CSourceFailover::~CSourceFailover() {
    Stop();
}

bool CSourceFailover::Start(IFeedHost& host, std::string* pError, bool bConnect) {
    m_pHost = &host;
    const std::vector<MqttOptions> brokers = Brokers(m_settings);
    const std::vector<std::string> prefixes = Prefixes(m_settings);
    m_pCounts = std::make_shared<web::CSourceCounts>();
    // The gateway link takes index 0, ahead of every hub. Check and the name methods rely on that
    // place.
    if (m_bGateway) {
        auto pSource = std::make_unique<CSource>(*this, 0, true);
        pSource->strName = "gateway " + host.LinkName();
        m_sources.push_back(std::move(pSource));
    }
    std::string failed;
    for (const std::string& prefix : prefixes) {
        for (const MqttOptions& broker : brokers) {
            const int i = static_cast<int>(m_sources.size());
            auto pSource = std::make_unique<CSource>(*this, i, false);
            // With one broker the prefix alone tells sources apart; with two, prefix "studio"
            // becomes "studio on hostA:1883".
            pSource->strName = brokers.size() == 1 ? prefix
                                                   : prefix + " on " + broker.strHost + ":" +
                                                         std::to_string(broker.nPort);
            MqttSourceSettings one;
            one.connection = broker;
            one.strPrefix = prefix;
            // Each connection its own client id: two sharing one would knock each other off.
            one.connection.strClientId = DefaultSourceClientId(prefix, m_strFile);
            pSource->pBroker = std::make_unique<CBrokerSource>(std::move(one));
            m_sources.push_back(std::move(pSource));
        }
    }
    for (const auto& pSource : m_sources) {
        m_pCounts->names.push_back(pSource->strName);
    }
    // Nothing of the router is shown until a source holds it.
    host.Board().Model().ForgetAll();
    host.AttachFeed(this);
    if (m_bGateway) {
        host.SetLinkBoard(m_sources[0]->pBoard.get());
        // Frames counted before now are the baseline, so old traffic does not make the gateway
        // count as heard at the first Check.
        m_sources[0]->nFrames = host.LinkFrames();
    }
    // The boards get their watches before any broker starts. m_bStarted is still false, so this
    // call restarts no feed.
    SyncWatches();
    int started = 0;
    for (const auto& pSource : m_sources) {
        if (pSource->pBroker == nullptr) {
            continue;
        }
        std::string error;
        if (pSource->pBroker->Start(*pSource, &error, bConnect)) {
            ++started;
        } else {
            failed += (failed.empty() ? "" : "; ") + pSource->strName + ": " + error;
            // Only the broker goes. The source keeps its slot, because the selector, the counts
            // and nIndex all go by position.
            pSource->pBroker.reset();
        }
    }
    // With a gateway the display can run without any hub, so failed brokers are only logged.
    // Without one, the attachment to the host is undone and Start fails.
    if (started == 0 && !m_bGateway) {
        host.AttachFeed(nullptr);
        m_pHost = nullptr;
        m_sources.clear();
        *pError = failed;
        return false;
    }
    if (!failed.empty()) {
        LogError("source: %s", failed.c_str());
    }
    if (m_sources.size() > 1) {
        std::string list;
        for (std::size_t i = 0; i < m_sources.size(); ++i) {
            list += (i == 0 ? "" : ", ") + std::to_string(i + 1) + ". " + m_sources[i]->strName;
        }
        LogEvent("source: %d sources in priority order: %s; failover after %d ms",
                 static_cast<int>(m_sources.size()), list.c_str(), m_settings.nFailoverMs);
    }
    m_bStarted = true;
    web::SetSourceCounts(m_pCounts);
    UpdateCounts();
    m_timer.Start(FAILOVER_CHECK_MS, [this] { Check(); });
    return true;
}

void CSourceFailover::Stop() {
    if (!m_bStarted) {
        return;
    }
    m_bStarted = false;
    // The timer stops first, so that no new check is begun while the brokers are being stopped.
    m_timer.Stop();
    web::SetSourceCounts(nullptr);
    for (const auto& pSource : m_sources) {
        if (pSource->pBroker != nullptr) {
            pSource->pBroker->Stop();
        }
    }
    if (m_pHost != nullptr) {
        if (m_bGateway) {
            m_pHost->SetLinkBoard(nullptr);
        }
        m_pHost->AttachFeed(nullptr);
        // From here on OnSourceLink, Check and SyncWatches return at once. The sources themselves
        // live on until this object is destroyed.
        m_pHost = nullptr;
    }
}

CrosspointWatch CSourceFailover::MainWatch() const {
    return m_pHost != nullptr ? m_pHost->Board().Main().Watch() : CrosspointWatch{1, 1, 1, false};
}

void CSourceFailover::SyncWatches() {
    if (m_pHost == nullptr) {
        return;
    }
    const CWatchBoard& shown = m_pHost->Board();
    // The generation number makes this cheap enough for every timer tick: nothing is done until
    // the shown board's watches change.
    if (shown.WatchGeneration() == m_nGeneration) {
        return;
    }
    m_nGeneration = shown.WatchGeneration();
    for (const auto& pSource : m_sources) {
        CWatchBoard& board = *pSource->pBoard;
        board.SetMainWatch(shown.Main().Watch());
        // Only entries not yet copied are added: with nSynced at 2 and four entries shown, entries
        // 2 and 3 are added and nSynced ends at 4. Entry 0 is the main one, set above.
        for (; pSource->nSynced < shown.Entries(); ++pSource->nSynced) {
            board.AddWatch(nullptr, shown.EntryState(pSource->nSynced).Watch());
        }
        if (shown.WholeRouterWanted() && !pSource->bWholeRouter) {
            pSource->bWholeRouter = true;
            board.KeepRouterView();
        }
        // A hub's source subscribes to what its board now watches.
        if (pSource->pBroker != nullptr && m_bStarted) {
            pSource->pBroker->RestartFeed();
        }
    }
}

// --- What the sources tell ---

void CSourceFailover::OnSourceRead(int i) {
    CSource& s = *m_sources[i];
    if (s.pBroker == nullptr) {
        // A read of the gateway link is a frame heard.
        s.bHeard = true;
        s.lastHeard = Clock::now();
    }
    // A read of a source that is not shown stays on its own board until a switch copies it whole.
    // No new choice is made here; that waits for a link change or the next Check.
    if (i == m_nShown) {
        Mirror(i, false);
    }
}

void CSourceFailover::OnSourceLink(int i) {
    if (m_pHost == nullptr) {
        return;
    }
    // The choice comes before the status is passed on. If shown source 0 drops and source 1 takes
    // over, 0 is no longer the shown index below, so its loss never reaches the host.
    Evaluate(Clock::now());
    // Before any source could be shown, the display says where the best one stands.
    const int shown = m_nShown >= 0 ? m_nShown : 0;
    // During a switch Mirror sends the status itself, at the point in its sequence where it
    // belongs.
    if (i == shown && !m_bEvaluating) {
        m_pHost->FeedStatus(m_sources[i]->pBoard->Status());
    }
    UpdateCounts();
}

void CSourceFailover::Check(Clock::time_point now) {
    if (m_pHost == nullptr) {
        return;
    }
    if (m_bGateway) {
        CSource& s = *m_sources[0];
        // The gateway has no broker to ask when it was last heard, so a changed frame count stands
        // for it. The time noted is that of the check, not of the frame.
        const std::uint64_t frames = m_pHost->LinkFrames();
        if (frames != s.nFrames) {
            s.nFrames = frames;
            s.bHeard = true;
            s.lastHeard = now;
        }
    }
    // New watches reach the sources before the choice, so a source switched to in this check
    // already has them.
    SyncWatches();
    Evaluate(now);
    UpdateCounts();
}

void CSourceFailover::Evaluate(Clock::time_point now) {
    if (m_bEvaluating) {
        return; // a switch in progress tells the shown board what it needs
    }
    // Every source is updated with the same time before the selector chooses, so they are compared
    // as of one moment.
    for (int i = 0; i < Sources(); ++i) {
        CSource& s = *m_sources[i];
        CSourceSelector::SourceState state;
        state.bTruth = s.pBoard->HasTruth();
        // Live as the outputs count it: a gateway link with unanswered heartbeats is not.
        state.bLive = s.pBoard->Live();
        if (s.pBroker != nullptr) {
            state.bHeard = s.pBroker->LastHeard(&state.lastHeard);
        } else {
            state.bHeard = s.bHeard;
            state.lastHeard = s.lastHeard;
        }
        m_selector.Update(i, state, now);
    }
    int active = m_selector.Choose(now);
    std::string reason = m_selector.Reason();
    if (active < 0) {
        // None has been live yet: the best source that holds the router's state is shown,
        // not live, as a lone source's would be.
        for (int i = 0; i < Sources() && active < 0; ++i) {
            // The lowest index wins. The search starts anew on each call, so while the selector
            // still names none, the display can move from source 2 to source 1 once that one holds
            // the state.
            if (m_sources[i]->pBoard->HasTruth()) {
                active = i;
                reason = "it holds the router's state; not live yet";
            }
        }
    }
    if (active >= 0 && active != m_nShown) {
        SwitchTo(active, reason);
    }
}

void CSourceFailover::SwitchTo(int i, const std::string& strReason) {
    const int before = m_nShown;
    // The index changes before the copy, so anything called back from Mirror already sees the new
    // source. The flag set next keeps such a callback from starting another switch.
    m_nShown = i;
    m_bEvaluating = true;
    if (before >= 0) {
        // The first source shown is no switch: going from -1 to 0 leaves the count at 0, and from
        // 0 to 1 makes it 1.
        ++m_nSwitches;
    }
    Mirror(i, true);
    m_bEvaluating = false;
    m_pHost->FeedRenamed();
    UpdateCounts();
    // Said once every output, /metrics and /healthz show it.
    if (before < 0) {
        LogEvent("source: showing %s (%s)", m_sources[i]->strName.c_str(), strReason.c_str());
    } else {
        LogEvent("source: switched from %s to %s%s: %s", m_sources[before]->strName.c_str(),
                 m_sources[i]->strName.c_str(), i > 0 ? " (standby)" : "", strReason.c_str());
    }
    // Runs last, when the board, names and counts all agree. It runs for the first source shown
    // too.
    if (m_onSwitch) {
        m_onSwitch();
    }
}

void CSourceFailover::Mirror(int i, bool bAll) {
    CWatchBoard& shown = m_pHost->Board();
    const CWatchBoard& board = *m_sources[i]->pBoard;
    const CRouterModel& from = *board.Router();
    CRouterModel& to = shown.Model();
    // Copying only the changed keys works because the shown model already matches this source's
    // previous read. After a switch or a full download that does not hold, so everything is
    // copied.
    if (bAll || from.Downloaded()) {
        to.CopyFrom(from);
    } else {
        for (const CRouterKey& key : from.Changed()) {
            to.CopyKey(from, key);
        }
    }
    m_pHost->FeedModelChanged();
    // Set once and never taken back here: a later switch replaces the values, but the board goes
    // on holding a state.
    if (board.HasTruth() && !shown.HasTruth()) {
        shown.SetTruth();
    }
    // An ordinary read leaves the link status alone; OnSourceLink passes on its changes.
    if (!bAll) {
        m_pHost->FeedEndRead();
        return;
    }
    // "Not live" reaches the outputs before the states it no longer vouches for, "live" only
    // after the states it vouches for.
    const bool live = board.Live();
    if (!live) {
        m_pHost->FeedStatus(board.Status());
    }
    m_pHost->FeedEndRead();
    if (live) {
        m_pHost->FeedStatus(board.Status());
    }
}

void CSourceFailover::UpdateCounts() {
    if (m_pCounts == nullptr) {
        return;
    }
    const auto now = Clock::now();
    // Sources beyond MAX_SOURCES are left out of the counts but still take part in the failover.
    for (int i = 0; i < Sources() && i < web::CSourceCounts::MAX_SOURCES; ++i) {
        m_pCounts->states[i].store(static_cast<int>(m_sources[i]->pBoard->Status().eState),
                                   std::memory_order_relaxed);
        m_pCounts->usable[i].store(m_selector.Usable(i, now), std::memory_order_relaxed);
    }
    // -1 while no source is shown. The stores are relaxed, so a reader on another thread may see
    // numbers from different moments.
    m_pCounts->nActive.store(m_nShown, std::memory_order_relaxed);
    m_pCounts->nSwitches.store(static_cast<std::uint64_t>(m_nSwitches),
                               std::memory_order_relaxed);
}

// --- The feed ---

void CSourceFailover::RestartFeed() {
    // The setup moved the main crosspoint: every source follows it.
    SyncWatches();
    // SyncWatches restarts feeds only when the watch generation changed; here every broker is
    // restarted in any case.
    for (const auto& pSource : m_sources) {
        if (pSource->pBroker != nullptr) {
            pSource->pBroker->RestartFeed();
        }
    }
}

std::string CSourceFailover::FeedName() const {
    // With none shown yet, the gateway at index 0 has no broker to name, so the first hub at index
    // 1 is used. While the gateway is shown the name is empty.
    const int i = m_nShown >= 0 ? m_nShown : (m_bGateway && Sources() > 1 ? 1 : 0);
    const CBrokerSource* p = i < Sources() ? m_sources[i]->pBroker.get() : nullptr;
    return p != nullptr ? p->FeedName() : std::string();
}

// Picks the source as FeedName does, so name and port belong together; 0 when that source has no
// broker.
int CSourceFailover::FeedPort() const {
    const int i = m_nShown >= 0 ? m_nShown : (m_bGateway && Sources() > 1 ? 1 : 0);
    const CBrokerSource* p = i < Sources() ? m_sources[i]->pBroker.get() : nullptr;
    return p != nullptr ? p->FeedPort() : 0;
}

std::string CSourceFailover::FeedSource() const {
    if (Sources() == 1 && !m_bGateway) {
        return "Hub: " + m_settings.strPrefix;
    }
    if (m_nShown < 0) {
        return "via none yet";
    }
    // The gateway's name is cut to "gateway" here, while StatusName gives it in full with the
    // link's name. Any index above 0 counts as standby.
    const std::string name = m_bGateway && m_nShown == 0 ? "gateway" : m_sources[m_nShown]->strName;
    return "via " + name + (m_nShown > 0 ? " (standby)" : "");
}

std::string CSourceFailover::StatusName() const {
    if (Sources() == 1 && !m_bGateway) {
        return FeedName();
    }
    if (m_nShown < 0) {
        return "none live yet";
    }
    return m_sources[m_nShown]->strName + (m_nShown > 0 ? " (standby)" : "");
}
