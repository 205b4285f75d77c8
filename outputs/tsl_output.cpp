#include "outputs/tsl_output.h"

#include <utility>

namespace {

COutputSocket::Options SocketOptions(const TslConfig& config) {
    COutputSocket::Options o;
    o.eTransport = config.eTransport;
    o.strHost = config.strHost;
    o.nPort = config.nPort;
    o.nQueueBytes = TSL_SEND_QUEUE_BYTES;
    o.nReconnectMinMs = config.nReconnectMinMs;
    o.nReconnectMaxMs = config.nReconnectMaxMs;
    return o;
}

} // namespace

CTslOutput::CTslOutput(TslConfig config)
    : m_config(std::move(config)), m_socket(SocketOptions(m_config)) {
    m_displays.reserve(m_config.displays.size());
    for (const TslDisplay& d : m_config.displays) {
        m_displays.push_back(Display{d.nIndex});
    }
    m_pending.reserve(m_displays.size());
}

CTslOutput::~CTslOutput() {
    Stop();
}

void CTslOutput::Start(CWatchBoard& board) {
    m_pBoard = &board;
    for (int i = 0; i < static_cast<int>(m_displays.size()); ++i) {
        const int slot = i == m_config.nMainDisplay
                             ? board.AddMainWatch(this)
                             : board.AddWatch(this, m_config.displays[std::size_t(i)].watch);
        m_displays[std::size_t(i)].nSlot = slot;
        if (static_cast<int>(m_displayOfSlot.size()) <= slot) {
            m_displayOfSlot.resize(std::size_t(slot) + 1, -1);
        }
        m_displayOfSlot[slot] = i;
    }
    board.AddConsumer(this);
    m_bLive = board.Live();
    // A receiver that connects (or a datagram socket that opens) gets everything at once.
    m_socket.SetOnReady([this] { SendAll(); });
    m_socket.Start();
    m_refresh.Start(m_config.nRefreshMs, [this] { SendAll(); });
}

void CTslOutput::Stop() {
    m_refresh.Stop();
    m_socket.SetOnReady(nullptr);
    m_socket.Stop();
    if (m_pBoard != nullptr) {
        m_pBoard->RemoveConsumer(this);
        m_pBoard = nullptr;
    }
}

void CTslOutput::Queue(const Display& display) {
    const CrosspointModel& state = m_pBoard->State(display.nSlot);
    m_pending.push_back({display.nIndex, state.Text(), m_pBoard->SentTally(display.nSlot)});
}

void CTslOutput::OnWatchesChanged(const CWatchBoard& board, std::span<const int> changed) {
    if (!board.HasTruth()) {
        return; // a label moved before the first download: nothing to send yet
    }
    m_pending.clear();
    for (int slot : changed) {
        Queue(m_displays[std::size_t(m_displayOfSlot[slot])]);
    }
    SendPending();
}

void CTslOutput::OnLinkChanged(const CWatchBoard& board) {
    // The moment the link stops being live every display goes out with its tallies off (unless
    // the policy keeps them); the moment it is live again, with the true ones.
    if (board.Live() != m_bLive) {
        m_bLive = board.Live();
        SendAll();
    }
}

void CTslOutput::SendAll() {
    if (m_pBoard == nullptr || !m_pBoard->HasTruth()) {
        return;
    }
    m_pending.clear();
    for (const Display& d : m_displays) {
        Queue(d);
    }
    SendPending();
}

void CTslOutput::SendPending() {
    if (m_pending.empty() || !m_socket.Ready()) {
        return;
    }
    m_units.clear();
    EncodeTsl(m_config.eProtocol, m_config.nScreen, m_config.eTransport == OutputTransport::TCP,
              m_pending, m_units);
    for (const TslPacket& unit : m_units) {
        m_socket.Send(unit.data(), unit.size());
    }
}
