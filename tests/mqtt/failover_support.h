// What the failover tests share: the window as the failover sees it, and a recorder of every
// state the outputs hear.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "image/board_host.h"

namespace failover_test {

// The shown board, and the gateway link beside it (its board and its frames).
class CTestHost : public CBoardHost {
public:
    void SetLinkBoard(CWatchBoard* pBoard) override { pLink = pBoard; }
    std::uint64_t LinkFrames() const override { return nFrames; }
    std::string LinkName() const override { return "127.0.0.1:9000"; }

    CWatchBoard* pLink = nullptr;
    std::uint64_t nFrames = 0;
};

// What the outputs hear of the main crosspoint: every change, with the liveness it came with.
class CRecorder : public IWatchConsumer {
public:
    struct Seen {
        bool bLive;
        int nSource;
        int nTally;
    };
    explicit CRecorder(CWatchBoard& board) {
        board.AddConsumer(this);
        m_nSlot = board.AddMainWatch(this);
    }
    void OnWatchesChanged(const CWatchBoard& board, std::span<const int> /*changed*/) override {
        Note(board);
    }
    void OnLinkChanged(const CWatchBoard& board) override { Note(board); }
    // Moments not live since the last clear.
    int NotLive() const {
        int n = 0;
        for (const Seen& s : seen) {
            n += s.bLive ? 0 : 1;
        }
        return n;
    }

    std::vector<Seen> seen;

private:
    void Note(const CWatchBoard& board) {
        if (board.HasTruth()) {
            const CrosspointModel& m = board.State(m_nSlot);
            seen.push_back(Seen{board.Live(), m.Source(), m.Tally()});
        }
    }
    int m_nSlot = 0;
};

} // namespace failover_test
