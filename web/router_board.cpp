/*
 * Turns changed router keys into marked rows and renders rows as JSON. Want makes a set and, if
 * needed, the index of its level; NoteKeys keeps the changed keys that some set shows, MarkNoted
 * later brings the index up to date and marks rows, and TakeChanged hands out a set's marked rows.
 * Flag arrays keep a key from being noted twice, and sets of the same level share one index.
 * m_nChanged must equal the number of marks over the sets, so a row already marked is not counted
 * again.
 */
#include "web/router_board.h"

#include "image/image_layout.h"
#include "web/json_text.h"

namespace web {

namespace {

// Sources a crosspoint entry can name (12 bits).
constexpr int XPT_SOURCES = 4096;

// Texts of a source without an entry, as the window shows them.
constexpr std::string_view NO_NAME = ".......";
constexpr std::string_view NO_DESCRIPTION = "................";

// Cuts a fixed-width text at its first zero byte; without one, find gives npos and the whole text
// is kept.
std::string_view UpToZero(std::string_view bytes) {
    return bytes.substr(0, bytes.find('\0'));
}

} // namespace

int CRouterBoard::Rows() {
    return MAX_NUMBER;
}

// Moves dst to the list of source in constant time; a source out of range is filed under 0. Taking
// 9 out of the list 5, 9, 12 puts 12 in its place and leaves 5, 12.
void CRouterBoard::Index(LevelIndex& index, int dst, int source) {
    source = source >= 0 && source < XPT_SOURCES ? source : 0;
    const int old = index.sourceOf[dst];
    if (old >= 0) {
        // Out of its old list by swapping the last one into its place.
        std::vector<int>& list = index.dstsOf[old];
        const int place = index.placeOf[dst];
        list[place] = list.back();
        // Must come before pop_back: when dst is itself the last entry, list[place] no longer
        // exists afterwards.
        index.placeOf[list[place]] = place;
        list.pop_back();
    }
    index.sourceOf[dst] = source;
    // The size before the push is the place dst is about to get.
    index.placeOf[dst] = static_cast<int>(index.dstsOf[source].size());
    index.dstsOf[source].push_back(dst);
}

int CRouterBoard::Want(const CRouterModel* pView, int nLevel, int nGroup) {
    for (int i = 0; i < Count(); ++i) {
        if (m_sets[i].nLevel == nLevel && m_sets[i].nGroup == nGroup) {
            return i;
        }
    }
    // Reached for a new combination only, so pages of an existing set are still served when the
    // limit is reached.
    if (Count() >= MAX_ROUTER_SETS || nLevel < 1 || nLevel > LEVELS || nGroup < 1 ||
        nGroup > TALLY_GROUPS) {
        return -1;
    }
    // Made with the first set. The extra entry leaves index 0 spare, as levels, groups and
    // destinations count from 1.
    if (m_levels.empty()) {
        m_levels.resize(LEVELS + 1);
        m_xptNoted.assign(std::size_t(LEVELS + 1) * (Rows() + 1), 0);
        m_textNoted.assign(XPT_SOURCES, 0);
        m_tallyNoted.assign(std::size_t(TALLY_GROUPS + 1) * XPT_SOURCES, 0);
        m_groupShown.assign(TALLY_GROUPS + 1, false);
    }
    m_groupShown[nGroup] = true;
    LevelIndex& index = m_levels[nLevel];
    if (!index.bUsed) {
        index.bUsed = true;
        // -1 means in no list yet, so the first Index call has nothing to take out.
        index.sourceOf.assign(std::size_t(Rows()) + 1, -1);
        index.placeOf.assign(std::size_t(Rows()) + 1, 0);
        index.dstsOf.assign(XPT_SOURCES, {});
        for (int dst = 1; dst <= Rows(); ++dst) {
            // Without a view the rows are filed under source 0 until a noted crosspoint or a
            // download moves them.
            Index(index, dst, pView != nullptr ? pView->Crosspoint(nLevel, dst) : 0);
        }
    }
    // Starts with no row marked: TakeChanged gives nothing for a new set until something changes.
    m_sets.push_back(Set{nLevel, nGroup, std::vector<bool>(std::size_t(Rows()) + 1, false)});
    return Count() - 1;
}

void CRouterBoard::MarkRow(int level, int dst) {
    for (Set& set : m_sets) {
        if (set.nLevel == level && !set.changed[dst]) {
            set.changed[dst] = true;
            ++m_nChanged;
        }
    }
}

// The rows showing source: its texts (group 0) or its tally in group.
void CRouterBoard::MarkSource(int source, int group) {
    if (source < 0 || source >= XPT_SOURCES) {
        return;
    }
    for (Set& set : m_sets) {
        // Texts are the same in every tally group, so group 0 passes all sets; a tally concerns
        // the sets of its own group.
        if (group != 0 && set.nGroup != group) {
            continue;
        }
        for (const int dst : m_levels[set.nLevel].dstsOf[source]) {
            if (!set.changed[dst]) {
                set.changed[dst] = true;
                ++m_nChanged;
            }
        }
    }
}

// A row of a set (of group, 0: any) shows source. The index may still name a row that a noted
// crosspoint moved away (a row marked anyway) and not yet one it moved to (marked by its own
// key): either way no row is missed.
bool CRouterBoard::Shown(int source, int group) const {
    // Source 0 is left out: a row without a source shows neither texts nor tally.
    if (source < 1 || source >= XPT_SOURCES) {
        return false;
    }
    for (const Set& set : m_sets) {
        if ((group == 0 || set.nGroup == group) && !m_levels[set.nLevel].dstsOf[source].empty()) {
            return true;
        }
    }
    return false;
}

bool CRouterBoard::NoteKeys(const CRouterModel& view) {
    if (m_sets.empty()) {
        return false;
    }
    // A download touches every row, so its single keys need no look.
    if (view.Downloaded()) {
        m_bAllNoted = true;
        return true;
    }
    const auto note = [this](const CRouterKey& key, std::uint8_t& flag) {
        if (flag == 0) {
            flag = 1;
            m_noted.push_back(key);
        }
    };
    for (const CRouterKey& key : view.Changed()) {
        switch (key.eKind) {
        case CRouterKey::EKind::XPT:
            // The range test also protects the flag array's index, and a level without a set has
            // no index to update.
            if (key.nA >= 1 && key.nA <= LEVELS && key.nB >= 1 && key.nB <= Rows() &&
                m_levels[key.nA].bUsed) {
                note(key, m_xptNoted[std::size_t(key.nA) * (Rows() + 1) + key.nB]);
            }
            break;
        case CRouterKey::EKind::SOURCE:
            if (Shown(key.nA, 0)) {
                note(key, m_textNoted[key.nA]);
            }
            break;
        case CRouterKey::EKind::TALLY:
            // The group's flag is tested first, which spares walking the sets for a group no page
            // asked for.
            if (key.nA >= 1 && key.nA <= TALLY_GROUPS && m_groupShown[key.nA] &&
                Shown(key.nB, key.nA)) {
                note(key, m_tallyNoted[std::size_t(key.nA) * XPT_SOURCES + key.nB]);
            }
            break;
        }
    }
    // Also true for keys noted by an earlier call and not yet marked.
    return m_bAllNoted || !m_noted.empty();
}

void CRouterBoard::Reindex(const CRouterModel& view) {
    for (int level = 1; level <= LEVELS; ++level) {
        LevelIndex& index = m_levels[level];
        if (!index.bUsed) {
            continue;
        }
        for (int dst = 1; dst <= Rows(); ++dst) {
            Index(index, dst, view.Crosspoint(level, dst));
        }
    }
}

void CRouterBoard::MarkNoted(const CRouterModel& view) {
    if (m_bAllNoted) {
        // Marking the rows is not enough: later source and tally keys are looked up in the index,
        // so it must follow the download too.
        Reindex(view);
        MarkAll();
    } else {
        // Crosspoints first: the index then names the rows each source has now.
        for (const CRouterKey& key : m_noted) {
            if (key.eKind == CRouterKey::EKind::XPT) {
                Index(m_levels[key.nA], key.nB, view.Crosspoint(key.nA, key.nB));
                MarkRow(key.nA, key.nB);
            }
        }
        // If destination 12 moved to source 7 and source 7 was renamed, 12 is now in the list of
        // 7; already marked, it is not counted twice.
        for (const CRouterKey& key : m_noted) {
            if (key.eKind == CRouterKey::EKind::SOURCE) {
                MarkSource(key.nA, 0);
            } else if (key.eKind == CRouterKey::EKind::TALLY) {
                MarkSource(key.nB, key.nA);
            }
        }
    }
    // Clears just the flags that were set, also after a download. One left at 1 would keep its key
    // from being noted again.
    for (const CRouterKey& key : m_noted) {
        switch (key.eKind) {
        case CRouterKey::EKind::XPT:
            m_xptNoted[std::size_t(key.nA) * (Rows() + 1) + key.nB] = 0;
            break;
        case CRouterKey::EKind::SOURCE:
            m_textNoted[key.nA] = 0;
            break;
        case CRouterKey::EKind::TALLY:
            m_tallyNoted[std::size_t(key.nA) * XPT_SOURCES + key.nB] = 0;
            break;
        }
    }
    m_noted.clear();
    m_bAllNoted = false;
}

void CRouterBoard::MarkAll() {
    // Counted afresh, as some rows may be marked already: two sets give twice Rows().
    m_nChanged = 0;
    for (Set& set : m_sets) {
        set.changed.assign(set.changed.size(), true);
        set.changed[0] = false;
        m_nChanged += Rows();
    }
}

std::string CRouterBoard::Json(const CWatchBoard& board, const CLampLook& look, int level,
                               int group, int dst) {
    std::string out = "{\"d\":" + std::to_string(dst);
    const CRouterModel* pView = board.Router();
    // A row a broker-fed display has not heard of yet is unknown, never "nothing routed".
    if (pView == nullptr || !pView->CrosspointKnown(level, dst)) {
        return out + ",\"u\":true,\"s\":0,\"n\":\"\",\"x\":\"\",\"t\":0}";
    }
    // Before the board holds the truth the source counts as 0, and the row is shown without one.
    const int source = board.HasTruth() ? pView->Crosspoint(level, dst) : 0;
    if (source <= 0) {
        return out + ",\"s\":0,\"n\":\"\",\"x\":\"\",\"t\":0}";
    }
    const bool bEntry = source <= ROUTER_SOURCES;
    // Its source is routed there, but its name or tally is on its way: shown, as not known.
    const bool bKnown = pView->SourceKnown(source) && pView->TallyKnown(group, source);
    out += ",\"s\":" + std::to_string(source) + ",\"n\":\"";
    AppendJsonCp1252(out, bEntry ? pView->Name(source) : NO_NAME);
    out += "\",\"x\":\"";
    AppendJsonCp1252(out, bEntry ? UpToZero(pView->Description(source)) : NO_DESCRIPTION);
    // Sources above MAX_NUMBER, and those not yet known, get tally 0 without the view being asked.
    const int tally = source <= MAX_NUMBER && bKnown ? look.Shown(pView->Tally(group, source)) : 0;
    out += "\",\"t\":" + std::to_string(tally) + (bKnown ? "" : ",\"u\":true") +
           (look.bDim ? ",\"dim\":true}" : "}");
    return out;
}

// set must be an index from Want, not -1. Lowering m_nChanged for each row taken makes AnyChanged
// false once all sets are emptied.
std::vector<int> CRouterBoard::TakeChanged(int set) {
    std::vector<int> rows;
    std::vector<bool>& changed = m_sets[set].changed;
    for (int dst = 1; dst <= Rows(); ++dst) {
        if (changed[dst]) {
            changed[dst] = false;
            rows.push_back(dst);
            --m_nChanged;
        }
    }
    return rows;
}

} // namespace web
