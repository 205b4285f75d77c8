// The router overview's rows, rendered from the board's router-wide view (board.Router()): for
// a level and a tally group, every destination. Opening an overview adds nothing to the board:
// the view is kept for the whole router anyway. A read only notes those of its changed keys (a
// crosspoint, a source's texts, a source's tally) that a row shows, once each, so that a
// message costs what it changes whatever the number of overviews or pages open (a change no
// row shows costs a look-up); once per send the noted keys mark the rows they touch, found
// through an index of the destinations each source is routed to on a level. Pages of the same
// level and group share one set, and one rendering of each changed row. Sets are made when a
// page first asks for their level and group and stay for the life of the display
// (MAX_ROUTER_SETS at most).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image/router_model.h"
#include "image/watch_board.h"
#include "web/lamp_look.h"

namespace web {

// Level and tally group combinations kept at most: every level in one group, or a few levels
// in a few groups. A further one is refused (the page says so).
inline constexpr int MAX_ROUTER_SETS = 8;
// Levels and tally groups a router page may name.
inline constexpr int ROUTER_LEVELS = 8;
inline constexpr int ROUTER_GROUPS = 8;

class CRouterBoard {
public:
    // The set of level and group, made when not yet there (its rows read from view, which
    // may be null before a view exists); -1 when MAX_ROUTER_SETS sets exist already.
    int Want(const CRouterModel* pView, int nLevel, int nGroup);
    int Count() const { return static_cast<int>(m_sets.size()); }
    int Level(int set) const { return m_sets[set].nLevel; }
    int Group(int set) const { return m_sets[set].nGroup; }
    // Destinations of every set: 1 to Rows().
    static int Rows();

    // Notes the keys the view's last read changed that a set shows (every row after a
    // download); true when any is noted.
    bool NoteKeys(const CRouterModel& view);
    // Marks the rows that the noted keys touch, as view now routes them, and forgets the keys.
    void MarkNoted(const CRouterModel& view);
    // Marks every row (the way tallies are shown changed).
    void MarkAll();
    // Row dst of set as JSON: {"d":12,"s":7,"n":"VTR007","x":"Tape 7","t":2}, with "dim":true
    // when the tally is shown dimmed; no source, texts or tally before the board holds the
    // truth.
    static std::string Json(const CWatchBoard& board, const CLampLook& look, int level, int group,
                            int dst);
    // The destinations of set marked since the last call, ascending; clears the marks.
    std::vector<int> TakeChanged(int set);
    bool AnyChanged() const { return m_nChanged > 0; }

private:
    struct Set {
        int nLevel = 1;
        int nGroup = 1;
        std::vector<bool> changed; // by destination
    };
    // A level's destinations by the source routed to them, for the level's sets.
    struct LevelIndex {
        bool bUsed = false;
        std::vector<int> sourceOf;            // by destination: the source indexed
        std::vector<int> placeOf;             // by destination: its place in its list
        std::vector<std::vector<int>> dstsOf; // by source
    };

    void Index(LevelIndex& index, int dst, int source);
    void Reindex(const CRouterModel& view);
    bool Shown(int source, int group) const;
    void MarkRow(int level, int dst);
    void MarkSource(int source, int group);

    std::vector<Set> m_sets;
    std::vector<LevelIndex> m_levels;
    int m_nChanged = 0;
    // Keys noted since the last MarkNoted, each once (its flag set), and a download since then.
    std::vector<CRouterKey> m_noted;
    std::vector<std::uint8_t> m_xptNoted, m_textNoted, m_tallyNoted;
    std::vector<bool> m_groupShown; // a set shows the tally group
    bool m_bAllNoted = false;
};

} // namespace web
