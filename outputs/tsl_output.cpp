#include "outputs/tsl_output.h"

#include <algorithm>
#include <utility>

#include "outputs/tsl_text.h"
#include "platform/event_log.h"

namespace {

// 5.0 display messages that always fit one packet: the largest is 16 characters of UTF-16.
constexpr std::size_t TSL5_DISPLAYS_PER_PACKET =
    (TSL5_MAX_PACKET_SIZE - TSL5_HEADER_SIZE) / (TSL5_DMSG_HEADER_SIZE + 2 * TSL3_TEXT_SIZE);

COutputSocket::Options SocketOptions(const TslConfig& config) {
    COutputSocket::Options o;
    o.eTransport = config.eTransport;
    o.strHost = config.strHost;
    o.nPort = config.nPort;
    o.nSendBufferBytes = TSL_SEND_BUFFER_BYTES;
    o.nReconnectMinMs = config.nReconnectMinMs;
    o.nReconnectMaxMs = config.nReconnectMaxMs;
    o.strLogName = "tsl";
    return o;
}

const char* ProtocolName(TslProtocol e) {
    switch (e) {
    case TslProtocol::V31:
        return "3.1";
    case TslProtocol::V40:
        return "4.0";
    case TslProtocol::V50:
        break;
    }
    return "5.0";
}

bool IsPlaceholder(std::string_view text) {
    return text.size() == CROSSPOINT_TEXT_SIZE &&
           std::all_of(text.begin(), text.end(), [](char c) { return c == char(DESC_FILL); });
}

} // namespace

CTslOutput::CTslOutput(TslConfig config)
    : m_config(std::move(config)), m_socket(SocketOptions(m_config)) {
    m_changes.SetInterval(std::chrono::milliseconds(m_config.nChangeIntervalMs));
    m_displays.reserve(m_config.displays.size());
    for (const TslDisplay& d : m_config.displays) {
        m_displays.push_back(Display{d.nIndex});
        m_order.push_back(m_order.size());
    }
    std::stable_sort(m_order.begin(), m_order.end(), [this](std::size_t a, std::size_t b) {
        return m_displays[a].nIndex < m_displays[b].nIndex;
    });
}

CTslOutput::~CTslOutput() {
    Stop();
}

void CTslOutput::Start(CWatchBoard& board) {
    m_pBoard = &board;
    for (std::size_t i = 0; i < m_displays.size(); ++i) {
        const int slot = static_cast<int>(i) == m_config.nMainDisplay
                             ? board.AddMainWatch(this)
                             : board.AddWatch(this, m_config.displays[i].watch);
        m_displays[i].nSlot = slot;
        if (m_displayOfSlot.size() <= std::size_t(slot)) {
            m_displayOfSlot.resize(std::size_t(slot) + 1);
        }
        m_displayOfSlot[std::size_t(slot)] = i;
    }
    board.AddConsumer(this);
    m_bHaveState = board.HasTruth();
    m_bLive = board.Live();
    LogEvent("tsl: sending TSL %s over %s to %s, %zu display%s%s", ProtocolName(m_config.eProtocol),
             m_config.eTransport == OutputTransport::TCP ? "TCP" : "UDP", m_socket.Name().c_str(),
             m_displays.size(), m_displays.size() == 1 ? "" : "s",
             m_config.bOnePerPacket && m_config.eProtocol == TslProtocol::V50 ? ", one per packet"
                                                                              : "");
    // A receiver that connects (or a datagram socket that opens) gets everything at once.
    m_socket.SetOnReady([this] { SendAll(); });
    m_socket.SetOnWritable([this] { SendPending(); });
    m_socket.Start();
    m_refresh.Start(m_config.nRefreshMs, [this] { SendAll(); });
}

void CTslOutput::Stop() {
    m_refresh.Stop();
    m_changes.Cancel();
    m_descriptionWait.Stop();
    m_socket.SetOnReady(nullptr);
    m_socket.SetOnWritable(nullptr);
    m_socket.Stop();
    if (m_pBoard != nullptr) {
        m_pBoard->RemoveConsumer(this);
        m_pBoard = nullptr;
    }
}

void CTslOutput::OnWatchesChanged(const CWatchBoard&, std::span<const int> changed) {
    for (const int slot : changed) {
        m_displays[m_displayOfSlot[std::size_t(slot)]].bDirty = true;
    }
    SendChanges();
}

void CTslOutput::SendChanges() {
    if (!m_bHaveState || !m_socket.Ready()) {
        return; // they go out with everything on the download or when the socket is ready
    }
    m_changes.Request();
}

void CTslOutput::OnLinkChanged(const CWatchBoard& board) {
    if (board.HasTruth() && !m_bHaveState) {
        // The first download has just completed. The gateway sends the descriptions right
        // after it: a description display waits for its own a little, rather than showing
        // dots first.
        m_bHaveState = true;
        m_bWaitDescriptions = true;
        m_descriptionWait.Start(m_config.nDescriptionWaitMs, [this] {
            m_descriptionWait.Stop();
            m_bWaitDescriptions = false;
            SendPending();
        });
        m_bLive = board.Live();
        SendAll();
        return;
    }
    if (board.Live() != m_bLive) {
        m_bLive = board.Live();
        // Tallies off at once when the link is lost, and the true state at once when it is
        // live again; with KEEP nothing the receiver shows changes on the loss.
        if (m_bLive || board.StalePolicy() != EStaleTally::KEEP) {
            SendAll();
        }
    }
}

std::size_t CTslOutput::PendingDisplays() const {
    return std::size_t(std::count_if(m_displays.begin(), m_displays.end(),
                                     [](const Display& d) { return d.bDirty; }));
}

void CTslOutput::MarkAll() {
    for (Display& d : m_displays) {
        d.bDirty = true;
    }
}

void CTslOutput::SendAll() {
    MarkAll();
    SendPending();
}

bool CTslOutput::HeldBack(const Display& d) const {
    return m_bWaitDescriptions && State(d).Watch().bDescription && IsPlaceholder(State(d).Text());
}

// Whole packets in index order, each from the displays' state as it is now; the first packet
// the socket cannot take ends the round, and what is left waits as the latest state until the
// socket can take more.
void CTslOutput::SendPending() {
    if (!m_bHaveState || !m_socket.Ready()) {
        return;
    }
    const bool bPacked = m_config.eProtocol == TslProtocol::V50 && !m_config.bOnePerPacket;
    const std::size_t perPacket = bPacked ? TSL5_DISPLAYS_PER_PACKET : 1;
    m_ascii.clear();
    m_unicode.clear();
    for (std::size_t k = 0; k <= m_order.size(); ++k) {
        // A packet carries ASCII or UTF-16 text, never both: two batches fill side by side.
        const bool bEnd = k == m_order.size();
        if (!bEnd) {
            const Display& d = m_displays[m_order[k]];
            if (!d.bDirty || HeldBack(d)) {
                continue;
            }
            (IsAsciiText(State(d).Text()) ? m_ascii : m_unicode).push_back(m_order[k]);
        }
        for (std::vector<std::size_t>* pBatch : {&m_ascii, &m_unicode}) {
            if (!pBatch->empty() && (bEnd || pBatch->size() >= perPacket)) {
                if (!SendBatch(*pBatch)) {
                    return;
                }
                pBatch->clear();
            }
        }
    }
}

bool CTslOutput::SendBatch(const std::vector<std::size_t>& batch) {
    m_messages.clear();
    for (const std::size_t i : batch) {
        const Display& d = m_displays[i];
        m_messages.push_back({d.nIndex, State(d).Text(), m_pBoard->SentTally(d.nSlot)});
    }
    m_units.clear();
    EncodeTsl(m_config.eProtocol, m_config.nScreen, m_config.eTransport == OutputTransport::TCP,
              m_messages, m_units);
    // A batch is one unit: one display of 3.1 or 4.0, or one packet of 5.0.
    for (const TslPacket& unit : m_units) {
        if (m_socket.Send(unit.data(), unit.size()) == COutputSocket::SendResult::BUSY) {
            return false;
        }
    }
    for (const std::size_t i : batch) {
        m_displays[i].bDirty = false;
    }
    return true;
}
