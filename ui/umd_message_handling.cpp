// Message handling: reading the link, answering each frame and acting on its command.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "link/frame.h"
#include "ui/link_socket.h"
#include "ui/umd_dlg.h"

namespace {

int High(const std::uint8_t* frame) {
    return frame[OFF_MSG_TYPE] >> 4;
}
int Function(const std::uint8_t* frame) {
    return frame[OFF_MSG_TYPE] & 0x0F;
}
bool IsActedOn(int high) {
    return high == MSG_ACTED || high == MSG_COUNTED;
}

bool IsBank1Write(const std::uint8_t* frame, int size) {
    return size >= static_cast<int>(OFF_EXT_ADDRESS) && frame[OFF_MSG_BODY] == EXT_BANK1_B11 &&
           frame[OFF_MSG_BODY + 1] == EXT_BANK1_B12;
}

bool IsStatusPoll(const std::uint8_t* frame, int size) {
    return size >= static_cast<int>(POLL_FRAME_SIZE) &&
           std::memcmp(frame + OFF_MSG_BODY, STATUS_POLL_BODY, sizeof STATUS_POLL_BODY) == 0;
}

// FN_WRITE: bank-0 address in bytes 11-12, data from byte 13. The caller checked the size.
void StoreWrite(RouterImage& image, const std::uint8_t* frame, int size) {
    image.StoreBytes(0, ReadU16(frame + OFF_MSG_BODY), frame + OFF_WRITE_DATA,
                     size - static_cast<int>(OFF_WRITE_DATA));
}

// FN_EXT_WRITE bank-1 form: bank-1 address in bytes 13-14, data from byte 15.
void StoreBank1Write(RouterImage& image, const std::uint8_t* frame, int size) {
    image.StoreBytes(1, ReadU16(frame + OFF_EXT_ADDRESS), frame + OFF_EXT_DATA,
                     size - static_cast<int>(OFF_EXT_DATA));
}

} // namespace

LRESULT CUmdDlg::OnLinkReceive(WPARAM, LPARAM) {
    if (m_pSocket == nullptr) {
        return 1;
    }
    const int n = m_pSocket->Receive(m_RecvBuf, static_cast<int>(RECV_BUFFER_SIZE), 0);
    if (n <= 0) {
        return 1; // nothing read: the assembler keeps its state
    }
    // Cut the whole read first, so every answer goes out after the read. The answers to
    // several frames are corked and leave together; a lone frame's answer leaves at once.
    const int frames = Feed(m_RecvBuf, n);
    m_linkLog.Counters().Add(m_linkLog.Counters().nFramesReceived,
                             static_cast<std::uint64_t>(frames));
    if (frames > 0) {
        m_linkLog.Counters().nLastFrameNs.store(
            std::chrono::steady_clock::now().time_since_epoch().count(), std::memory_order_relaxed);
    }
    const bool bCork = frames > 1;
    if (bCork) {
        m_pSocket->SetCork(true);
    }
    for (int i = 0; i < frames; ++i) {
        HandleFrame(m_pFrames[i], FrameSize(m_pFrames[i]));
    }
    if (bCork) {
        m_pSocket->SetCork(false);
    }
    // The answers are on their way before the outputs look at what the read changed.
    LinkBoard().EndRead();
    return 1;
}

void CUmdDlg::SendFrame(const std::uint8_t* frame, std::size_t size) {
    if (m_pSocket != nullptr) {
        m_pSocket->Send(frame, static_cast<int>(size), 0);
    }
}

void CUmdDlg::SendAck(const std::uint8_t (&ack)[ACK_SIZE]) {
    m_linkLog.Counters().Add(m_linkLog.Counters().nFramesAnswered);
    SendFrame(ack, sizeof ack);
}

int CUmdDlg::HandleFrame(const std::uint8_t* frame, int size) {
    std::uint8_t ack[ACK_SIZE];
    BuildAck(ack, m_nId.load());
    if (size < static_cast<int>(FRAME_HEADER_SIZE)) {
        return 0;
    }
    switch (frame[OFF_COMMAND]) {
    case CMD_DATA:
        if (m_bInitialized) {
            HandleLiveFrame(frame, size);
        } else {
            HandleDownloadFrame(frame, size);
        }
        break;
    case CMD_HEARTBEAT:
    case CMD_UNNAMED_23:
    case CMD_UNNAMED_25:
    case CMD_IMAGE_REQUEST:
        break; // never answered
    case CMD_PRIMARY_ERROR:
        m_bPrimaryError = 1;
        m_linkLog.PrimaryError(true);
        ShowStatus("Primary Err");
        SetLinkState(LinkState::PRIMARY_ERROR);
        SendAck(ack);
        StartWatchdog();
        break;
    case CMD_PRIMARY_OK:
        m_bPrimaryError = 0;
        m_linkLog.PrimaryError(false);
        SendAck(ack);
        if (m_LinkStatus.eState == LinkState::PRIMARY_ERROR) {
            SetLinkState(m_bInitialized ? LinkState::LIVE
                         : m_bImageRequested ? LinkState::DOWNLOADING
                                             : LinkState::CONNECTING);
        }
        // The image is asked for once per connection, on the first all-clear of the download.
        if (!m_bInitialized && !m_bImageRequested) {
            m_bImageRequested = TRUE;
            std::uint8_t request[IMAGE_REQUEST_SIZE];
            BuildImageRequest(request, m_nId.load());
            SendFrame(request, sizeof request);
            SetLinkState(LinkState::DOWNLOADING);
            m_linkLog.DownloadStarted();
        }
        break;
    case CMD_ACK:
        g_nMissedHeartbeats = 0;
        if (m_LinkStatus.nUnanswered != 0) {
            SetUnansweredPeriods(0);
        }
        break;
    default:
        SendAck(ack);
        break;
    }
    return 0;
}

int CUmdDlg::HandleDownloadFrame(const std::uint8_t* frame, int size) {
    std::uint8_t ack[ACK_SIZE];
    BuildAck(ack, m_nId.load());

    // Download data: an acted-on FN_WRITE with its address, or the bank-1 form of
    // FN_EXT_WRITE with its address. Anything else, or a frame too short for those fields,
    // is only acknowledged.
    bool bank0 = false;
    bool bank1 = false;
    if (size > static_cast<int>(OFF_MSG_TYPE) && IsActedOn(High(frame))) {
        bank0 = Function(frame) == FN_WRITE && size >= static_cast<int>(OFF_WRITE_DATA);
        bank1 = Function(frame) == FN_EXT_WRITE && IsBank1Write(frame, size) &&
                size >= static_cast<int>(OFF_EXT_DATA);
    }
    if ((bank0 || bank1) && m_pImage != nullptr) {
        // The position lags the text by one message: it uses the count before this one.
        m_wndProgress.SetPos(m_nDownloadCount * 100 / PROGRESS_DIVISOR);
        if (High(frame) == MSG_COUNTED) {
            ++m_nDownloadCount;
            SetLinkState(LinkState::DOWNLOADING);
        }
        char percent[16];
        std::snprintf(percent, sizeof percent, "%d%%", m_nDownloadCount * 100 / PROGRESS_DIVISOR);
        m_wndProgress.SetWindowText(percent);

        switch (m_nDownloadCount) {
        case 1:
            ShowStatus("Initialize 0%");
            break;
        case 64:
            ShowStatus("Initialize 25%");
            break;
        case 128:
            ShowStatus("Initialize 50%");
            break;
        case 192:
            ShowStatus("Initialize 75%");
            break;
        default:
            break;
        }

        if (bank0) {
            StoreWrite(*m_pImage, frame, size);
        } else {
            StoreBank1Write(*m_pImage, frame, size);
        }

        if (m_nDownloadCount == DOWNLOAD_MESSAGES) {
            ReadoutDownload();
            m_bInitialized = TRUE;
            SetLinkState(m_bPrimaryError ? LinkState::PRIMARY_ERROR : LinkState::LIVE);
            m_wndProgress.SetPos(0);
            m_wndProgress.SetWindowText("");
            m_linkLog.DownloadComplete(m_nDownloadCount);
            StartWatchdog();
        }
    }
    SendAck(ack);
    return 0;
}

int CUmdDlg::HandleLiveFrame(const std::uint8_t* frame, int size) {
    std::uint8_t ack[ACK_SIZE];
    BuildAck(ack, m_nId.load());

    if (size > static_cast<int>(OFF_MSG_TYPE) && IsActedOn(High(frame)) && m_pImage != nullptr) {
        switch (Function(frame)) {
        case FN_POLL:
            if (IsStatusPoll(frame, size)) {
                std::uint8_t reply[STATUS_REPLY_SIZE];
                BuildStatusReply(reply, m_nId.load());
                SendAck(ack);
                SendFrame(reply, sizeof reply);
                return 0;
            }
            break;
        case FN_WRITE:
            if (size >= static_cast<int>(OFF_WRITE_DATA)) {
                StoreWrite(*m_pImage, frame, size);
                // The image offsets written: the address in bytes 11-12, the data after it.
                const int address = ReadU16(frame + OFF_MSG_BODY);
                ReadoutFull(address, std::min(address + size - static_cast<int>(OFF_WRITE_DATA),
                                              IMAGE_SIZE));
            }
            break;
        case FN_CROSSPOINT:
            ApplyCrosspointRecords(frame, size);
            break;
        case FN_EXT_WRITE:
            HandleExtWrite(frame, size);
            break;
        default:
            break;
        }
    }
    SendAck(ack);
    return 0;
}

void CUmdDlg::ApplyCrosspointRecords(const std::uint8_t* frame, int size) {
    // Records are tied to the monitored level by a mask test that, for the levels 1 to 8 the
    // setup accepts, passes at level 1 only; it is kept as "level 1" for every level, so that
    // a level read from the settings file outside that range cannot pass it by accident.
    // The crosspoint model applies that rule, for the window and every output alike.
    for (int k = 0; size >= static_cast<int>(OFF_MSG_BODY + XPT_RECORD_SIZE) + 4 * k; ++k) {
        const std::uint8_t* r = frame + OFF_MSG_BODY + XPT_RECORD_SIZE * k;
        const int destination = (r[2] >> 4) * 256 + r[1];
        const int source = (r[2] & 0x0F) * 256 + r[3];
        ReadoutRecord(destination, source);
    }
}

void CUmdDlg::HandleExtWrite(const std::uint8_t* frame, int size) {
    if (size <= static_cast<int>(OFF_MSG_BODY)) {
        return; // no form byte: acknowledged only
    }
    const std::uint8_t form = frame[OFF_MSG_BODY];
    if (form == EXT_BANK1_B11 && size <= static_cast<int>(OFF_MSG_BODY + 1)) {
        return; // cannot tell the bank-1 form: acknowledged only
    }
    // What was stored, for the readout: bank-1 image offsets, or one description's source.
    int first = 0;
    int end = 0;
    int descSource = 0;
    if (IsBank1Write(frame, size)) {
        if (size < static_cast<int>(OFF_EXT_DATA)) {
            return; // no address: acknowledged only
        }
        StoreBank1Write(*m_pImage, frame, size);
        first = BANK_SIZE + ReadU16(frame + OFF_EXT_ADDRESS);
        end = std::min(first + size - static_cast<int>(OFF_EXT_DATA), IMAGE_SIZE);
    } else if (form == EXT_DESC_B11 &&
               ReadU16(frame + OFF_PAYLOAD_LENGTH) == EXT_DESC_PAYLOAD_LENGTH) {
        if (size < static_cast<int>(DESC_FRAME_SIZE)) {
            return; // a description needs all of its bytes: acknowledged only
        }
        const int bank = frame[OFF_DESC_BANK];
        const int number = ReadU16(frame + OFF_DESC_NUMBER);
        if (number != 0 && (bank == 0 || bank == 1)) {
            m_Descriptions.StoreDescription(bank, number, frame + OFF_DESC_TEXT);
            if (number <= DESC_NUMBERS) {
                descSource = DESC_NUMBERS * bank + number;
            }
        }
    }
    ReadoutExtWrite(first, std::max(first, end), descSource);
}
