/*
 * Sets how the two tally lamps draw from the link's liveness and the board's stale policy: once in
 * Start, then again on each link change the board reports until Stop.
 */
#include "display/stale_lamps.h"

#include "ui/umd_dlg.h"

namespace {

CSpecialStatic::EStale LampStale(EStaleTally eStale) {
    switch (eStale) {
    case EStaleTally::DIM:
        return CSpecialStatic::EStale::DIM;
    case EStaleTally::OFF:
        return CSpecialStatic::EStale::OFF;
    case EStaleTally::KEEP:
        break;
    }
    return CSpecialStatic::EStale::NONE;
}

} // namespace

CStaleLamps::~CStaleLamps() {
    Stop();
}

void CStaleLamps::Start() {
    if (m_bStarted) {
        return;
    }
    m_bStarted = true;
    m_dlg.Board().AddConsumer(this);
    Show(m_dlg.Board());
}

void CStaleLamps::Stop() {
    // The flag lets the destructor follow an explicit Stop without removing the consumer twice.
    if (m_bStarted) {
        m_bStarted = false;
        m_dlg.Board().RemoveConsumer(this);
    }
}

void CStaleLamps::Show(const CWatchBoard& board) {
    const CSpecialStatic::EStale eStale =
        board.Live() ? CSpecialStatic::EStale::NONE : LampStale(board.StalePolicy());
    for (CSpecialStatic* pLamp : {&m_dlg.m_wndTallyLeft, &m_dlg.m_wndTallyRight}) {
        // A lamp already in the wanted mode is not repainted.
        if (pLamp->GetStale() != eStale) {
            pLamp->SetStale(eStale);
            pLamp->Invalidate(TRUE);
        }
    }
}
