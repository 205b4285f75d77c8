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
        m_displays.push_back(Display{d.nIndex, CrosspointModel(d.watch)});
    }
    m_pending.reserve(m_displays.size());
}

CTslOutput::~CTslOutput() {
    Stop();
}

void CTslOutput::SetMainWatchSource(std::function<CrosspointWatch()> mainWatch) {
    m_mainWatch = std::move(mainWatch);
}

void CTslOutput::Start(const RouterImage& image, const DescriptionTable& descriptions,
                       const LinkStatus& status) {
    m_pImage = &image;
    m_pDescriptions = &descriptions;
    FollowMainWatch();
    for (Display& d : m_displays) {
        d.model.OnMemoryWrite(image, descriptions);
    }
    m_bHaveState = status.eState == LinkState::LIVE;
    // A receiver that connects (or a datagram socket that opens) gets everything at once.
    m_socket.SetOnReady([this] { SendAll(); });
    m_socket.Start();
    m_refresh.Start(m_config.nRefreshMs, [this] { SendAll(); });
}

void CTslOutput::Stop() {
    m_refresh.Stop();
    m_socket.SetOnReady(nullptr);
    m_socket.Stop();
}

void CTslOutput::OnRouterChanged(const RouterChanges& changes, const RouterImage& image,
                                 const DescriptionTable& descriptions) {
    m_pImage = &image;
    m_pDescriptions = &descriptions;
    m_pending.clear();
    for (Display& d : m_displays) {
        if (changes.Apply(d.model, image, descriptions)) {
            m_pending.push_back({d.nIndex, d.model.Text(), d.model.Tally()});
        }
    }
    if (m_bHaveState) {
        SendPending();
    }
}

void CTslOutput::OnLinkStatus(const LinkStatus& status) {
    if (status.eState == LinkState::LIVE && status.nUnanswered == 0) {
        // A download has just completed; the window may tell us before it hands out the
        // download's changes, so read every display from the complete image now.
        FollowMainWatch();
        if (m_pImage != nullptr && m_pDescriptions != nullptr) {
            for (Display& d : m_displays) {
                d.model.OnMemoryWrite(*m_pImage, *m_pDescriptions);
            }
        }
        m_bHaveState = true;
        SendAll();
    }
}

// The setup dialog can change the main window's crosspoint; the link restarts then, so the
// next download is the moment to follow it.
void CTslOutput::FollowMainWatch() {
    if (!m_mainWatch || m_config.nMainDisplay < 0 ||
        m_config.nMainDisplay >= static_cast<int>(m_displays.size())) {
        return;
    }
    CrosspointModel& model = m_displays[std::size_t(m_config.nMainDisplay)].model;
    const CrosspointWatch watch = m_mainWatch();
    if (!(watch == model.Watch())) {
        model.SetWatch(watch);
        if (m_pImage != nullptr && m_pDescriptions != nullptr) {
            model.OnMemoryWrite(*m_pImage, *m_pDescriptions);
        }
    }
}

void CTslOutput::SendAll() {
    if (!m_bHaveState) {
        return;
    }
    m_pending.clear();
    for (const Display& d : m_displays) {
        m_pending.push_back({d.nIndex, d.model.Text(), d.model.Tally()});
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
