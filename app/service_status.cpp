#include "app/service_status.h"

#include "platform/service_notify.h"

std::string ServiceStatusText(const LinkStatus& status, bool bLive, const std::string& strSource) {
    // No running count while downloading: a download of a few milliseconds would be hundreds
    // of lines, more than the manager's queue takes at once.
    std::string strText = std::string("link ") + LinkStateWord(status.eState);
    if (status.eState == LinkState::LIVE && !bLive) {
        // Connected, but the gateway has stopped answering: the outputs show stale tallies.
        strText += ", stale";
    }
    if (status.nUnanswered > 0) {
        strText += ", " + std::to_string(status.nUnanswered) + " heartbeat" +
                   (status.nUnanswered == 1 ? "" : "s") + " unanswered";
    }
    if (!strSource.empty()) {
        strText += "; source " + strSource;
    }
    return strText;
}

CServiceStatus::CServiceStatus(CServiceNotify& notify, SourceName sourceName)
    : m_notify(notify), m_sourceName(std::move(sourceName)) {}

CServiceStatus::~CServiceStatus() {
    Detach();
}

void CServiceStatus::Attach(CWatchBoard& board) {
    Detach();
    m_pBoard = &board;
    board.AddConsumer(this);
    OnLinkChanged(board);
}

void CServiceStatus::Detach() {
    m_retry.Stop();
    if (m_pBoard != nullptr) {
        m_pBoard->RemoveConsumer(this);
        m_pBoard = nullptr;
    }
}

void CServiceStatus::OnLinkChanged(const CWatchBoard& board) {
    m_strPending = ServiceStatusText(board.Status(), board.Live(),
                                     m_sourceName ? m_sourceName() : std::string());
    SendPending();
}

void CServiceStatus::SendPending() {
    if (m_strPending == m_strSent) {
        m_retry.Stop();
    } else if (m_notify.Send("STATUS=" + m_strPending)) {
        m_strSent = m_strPending;
        m_retry.Stop();
    } else {
        m_retry.Start(RETRY_MS, [this] { SendPending(); });
    }
}
