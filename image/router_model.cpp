/*
 * Keeps crosspoints, source texts and tallies in flat vectors, each value beside a known flag. A
 * setter, forget or copy call compares first, stores on a difference and then passes the key to
 * Mark, which feeds two separate lists: m_changed, with a key once, and m_fresh, with a key again
 * at each change. The two are emptied separately, so one reader can fall behind without disturbing
 * the other. Numbers from callers are 1-based and are range-checked before they become an index.
 */
#include "image/router_model.h"

#include <algorithm>
#include <cstring>

namespace {

// The eighth byte is zero, as in the arrays SetName builds, so setting seven dots on a known,
// nameless source compares equal and marks nothing.
constexpr char NO_NAME[8] = {'.', '.', '.', '.', '.', '.', '.', '\0'};

} // namespace

// The flag vectors take their size from m_xpt and m_tally, which works only while those two are
// declared before them in the class.
CRouterModel::CRouterModel(bool bKnown)
    : m_xpt(LEVELS * MAX_NUMBER, 0), m_names(ROUTER_SOURCES), m_desc(ROUTER_SOURCES),
      m_tally(TALLY_GROUPS * MAX_NUMBER, 0), m_xptKnown(m_xpt.size(), bKnown ? 1 : 0),
      m_sourceKnown(ROUTER_SOURCES, bKnown ? 1 : 0), m_tallyKnown(m_tally.size(), bKnown ? 1 : 0),
      m_xptMarked(m_xpt.size(), 0), m_sourceMarked(ROUTER_SOURCES, 0),
      m_tallyMarked(m_tally.size(), 0) {
    // Written directly and not through the setters, so a new model starts with no changed keys.
    for (int s = 1; s <= ROUTER_SOURCES; ++s) {
        std::memcpy(m_names[s - 1].data(), NO_NAME, sizeof NO_NAME);
        std::memset(m_desc[s - 1].data(), DESC_FILL, DESC_ENTRY_SIZE);
    }
}

int CRouterModel::Crosspoint(int level, int destination) const {
    // The range check must come before the index. Level 2, destination 3 gives 1 * 1024 + 2 =
    // 1026.
    return ValidXpt(level, destination) ? m_xpt[Xpt(level, destination)] : 0;
}

std::string_view CRouterModel::Name(int source) const {
    if (!ValidSource(source)) {
        return std::string_view(NO_NAME, NAME_TEXT_SIZE);
    }
    const char* p = m_names[source - 1].data();
    // A full name has seven bytes and a zero; a shorter one ends at its first zero. The view
    // points into the model, so a later SetName changes the text under it.
    return std::string_view(p, strnlen(p, 8));
}

std::string_view CRouterModel::Description(int source) const {
    // Static, because the returned view must outlive the call.
    static const std::array<char, DESC_ENTRY_SIZE> undescribed = [] {
        std::array<char, DESC_ENTRY_SIZE> a;
        a.fill(static_cast<char>(DESC_FILL));
        return a;
    }();
    const char* p = ValidSource(source) ? m_desc[source - 1].data() : undescribed.data();
    return std::string_view(p, DESC_ENTRY_SIZE);
}

// A source out of range counts as undescribed, since Description gives it the fill characters.
bool CRouterModel::Undescribed(int source) const {
    const std::string_view d = Description(source);
    return std::all_of(d.begin(), d.end(), [](char c) { return c == static_cast<char>(DESC_FILL); });
}

int CRouterModel::Tally(int group, int source) const {
    return ValidTally(group, source) ? m_tally[Tal(group, source)] : 0;
}

void CRouterModel::SourceText(int source, bool bDescription, char* out) const {
    // This zeroing supplies the terminator for both modes, as the copies below write text bytes
    // only.
    std::memset(out, 0, CROSSPOINT_TEXT_SIZE + 1);
    if (bDescription) {
        const std::string_view d = Description(source);
        std::memcpy(out, d.data(), DESC_ENTRY_SIZE);
        return;
    }
    // Only sources 1-1024 have a name entry.
    const std::string_view n =
        source >= 1 && source <= MAX_NUMBER ? Name(source) : std::string_view(NO_NAME, 7);
    std::memcpy(out, n.data(), n.size());
}

// An invalid key short-circuits to true, so the flag vector is not indexed with it.
bool CRouterModel::CrosspointKnown(int level, int destination) const {
    return !ValidXpt(level, destination) || m_xptKnown[Xpt(level, destination)] != 0;
}

bool CRouterModel::SourceKnown(int source) const {
    return !ValidSource(source) || m_sourceKnown[source - 1] != 0;
}

bool CRouterModel::TallyKnown(int group, int source) const {
    return !ValidTally(group, source) || m_tallyKnown[Tal(group, source)] != 0;
}

// The flag must be the one that belongs to this key, because ClearChanged finds it again from the
// key alone. A tally going 0, 1, 0 leaves two entries in m_fresh but one in m_changed, so a
// changed key may hold its old value again.
void CRouterModel::Mark(CRouterKey::EKind eKind, int a, int b, std::uint8_t& flag) {
    // Once everything counts as fresh, single keys add nothing, and the list stays short until
    // ClearFresh.
    if (!m_bFreshAll) {
        m_fresh.push_back(CRouterKey{eKind, a, b});
    }
    if (flag == 0) {
        flag = 1;
        m_changed.push_back(CRouterKey{eKind, a, b});
    }
}

void CRouterModel::SetCrosspoint(int level, int destination, int source) {
    if (!ValidXpt(level, destination)) {
        return;
    }
    const int i = Xpt(level, destination);
    // An unknown crosspoint is marked even when the arriving value equals the held one, because
    // its knowledge changes.
    if (m_xpt[i] != source || m_xptKnown[i] == 0) {
        m_xpt[i] = static_cast<std::uint16_t>(source);
        m_xptKnown[i] = 1;
        Mark(CRouterKey::EKind::XPT, level, destination, m_xptMarked[i]);
    }
}

void CRouterModel::SetName(int source, std::string_view name) {
    if (!ValidSource(source)) {
        return;
    }
    // The zero fill lets the whole array be compared and leaves no tail of a longer earlier name.
    // Longer input is cut at NAME_TEXT_SIZE.
    std::array<char, 8> text{};
    std::memcpy(text.data(), name.data(), std::min<std::size_t>(name.size(), NAME_TEXT_SIZE));
    if (text != m_names[source - 1] || m_sourceKnown[source - 1] == 0) {
        m_names[source - 1] = text;
        m_sourceKnown[source - 1] = 1;
        Mark(CRouterKey::EKind::SOURCE, source, 0, m_sourceMarked[source - 1]);
    }
}

// Reads exactly DESC_ENTRY_SIZE bytes, with no terminator expected. The known flag is shared with
// the name, so whichever setter runs first makes the source known.
void CRouterModel::SetDescription(int source, const std::uint8_t* description16) {
    if (!ValidSource(source)) {
        return;
    }
    auto& held = m_desc[source - 1];
    if (std::memcmp(held.data(), description16, DESC_ENTRY_SIZE) != 0 ||
        m_sourceKnown[source - 1] == 0) {
        std::memcpy(held.data(), description16, DESC_ENTRY_SIZE);
        m_sourceKnown[source - 1] = 1;
        Mark(CRouterKey::EKind::SOURCE, source, 0, m_sourceMarked[source - 1]);
    }
}

void CRouterModel::SetSource(int source, std::string_view name,
                             const std::uint8_t* description16) {
    // When both texts change, the source is listed once in m_changed but twice in m_fresh, unless
    // m_bFreshAll is set.
    SetName(source, name);
    SetDescription(source, description16);
}

void CRouterModel::SetTally(int group, int source, int value) {
    if (!ValidTally(group, source)) {
        return;
    }
    const int i = Tal(group, source);
    if (m_tally[i] != value || m_tallyKnown[i] == 0) {
        m_tally[i] = static_cast<std::uint8_t>(value & 3);
        m_tallyKnown[i] = 1;
        Mark(CRouterKey::EKind::TALLY, group, source, m_tallyMarked[i]);
    }
}

// Forgetting what is already unknown marks nothing, so repeated calls are harmless.
void CRouterModel::ForgetCrosspoint(int level, int destination) {
    if (ValidXpt(level, destination) && m_xptKnown[Xpt(level, destination)] != 0) {
        m_xptKnown[Xpt(level, destination)] = 0;
        Mark(CRouterKey::EKind::XPT, level, destination, m_xptMarked[Xpt(level, destination)]);
    }
}

void CRouterModel::ForgetSource(int source) {
    if (ValidSource(source) && m_sourceKnown[source - 1] != 0) {
        m_sourceKnown[source - 1] = 0;
        Mark(CRouterKey::EKind::SOURCE, source, 0, m_sourceMarked[source - 1]);
    }
}

void CRouterModel::ForgetTally(int group, int source) {
    if (ValidTally(group, source) && m_tallyKnown[Tal(group, source)] != 0) {
        m_tallyKnown[Tal(group, source)] = 0;
        Mark(CRouterKey::EKind::TALLY, group, source, m_tallyMarked[Tal(group, source)]);
    }
}

// No key is marked here: readers learn of it through Downloaded and FreshAll. The held values
// stay.
void CRouterModel::ForgetAll() {
    std::fill(m_xptKnown.begin(), m_xptKnown.end(), 0);
    std::fill(m_sourceKnown.begin(), m_sourceKnown.end(), 0);
    std::fill(m_tallyKnown.begin(), m_tallyKnown.end(), 0);
    // Everything is to be read anew, as after a download.
    MarkDownloaded();
}

// Does no range check; CopyKey checks before calling and CopyFrom loops within the ranges.
void CRouterModel::CopyXpt(const CRouterModel& from, int level, int destination) {
    const int i = Xpt(level, destination);
    if (m_xpt[i] != from.m_xpt[i] || m_xptKnown[i] != from.m_xptKnown[i]) {
        m_xpt[i] = from.m_xpt[i];
        m_xptKnown[i] = from.m_xptKnown[i];
        Mark(CRouterKey::EKind::XPT, level, destination, m_xptMarked[i]);
    }
}

void CRouterModel::CopySource(const CRouterModel& from, int source) {
    const int i = source - 1;
    // Name, description and knowledge travel together, so a difference in one copies all three
    // under one key.
    if (m_names[i] != from.m_names[i] || m_desc[i] != from.m_desc[i] ||
        m_sourceKnown[i] != from.m_sourceKnown[i]) {
        m_names[i] = from.m_names[i];
        m_desc[i] = from.m_desc[i];
        m_sourceKnown[i] = from.m_sourceKnown[i];
        Mark(CRouterKey::EKind::SOURCE, source, 0, m_sourceMarked[i]);
    }
}

void CRouterModel::CopyTally(const CRouterModel& from, int group, int source) {
    const int i = Tal(group, source);
    if (m_tally[i] != from.m_tally[i] || m_tallyKnown[i] != from.m_tallyKnown[i]) {
        m_tally[i] = from.m_tally[i];
        m_tallyKnown[i] = from.m_tallyKnown[i];
        Mark(CRouterKey::EKind::TALLY, group, source, m_tallyMarked[i]);
    }
}

// The meaning of nA and nB depends on the kind, so each case applies its own check. A key out of
// range is ignored.
void CRouterModel::CopyKey(const CRouterModel& from, const CRouterKey& key) {
    switch (key.eKind) {
    case CRouterKey::EKind::XPT:
        if (ValidXpt(key.nA, key.nB)) {
            CopyXpt(from, key.nA, key.nB);
        }
        break;
    case CRouterKey::EKind::SOURCE:
        if (ValidSource(key.nA)) {
            CopySource(from, key.nA);
        }
        break;
    case CRouterKey::EKind::TALLY:
        if (ValidTally(key.nA, key.nB)) {
            CopyTally(from, key.nA, key.nB);
        }
        break;
    }
}

// Compares all 8192 crosspoints, 2048 sources and 8192 tallies, but marks only those that differ.
// The other model's change lists and download flag are not taken over.
void CRouterModel::CopyFrom(const CRouterModel& from) {
    for (int level = 1; level <= LEVELS; ++level) {
        for (int dst = 1; dst <= MAX_NUMBER; ++dst) {
            CopyXpt(from, level, dst);
        }
    }
    for (int source = 1; source <= ROUTER_SOURCES; ++source) {
        CopySource(from, source);
    }
    for (int group = 1; group <= TALLY_GROUPS; ++group) {
        for (int source = 1; source <= MAX_NUMBER; ++source) {
            CopyTally(from, group, source);
        }
    }
}

void CRouterModel::ClearChanged() {
    // A set flag has its key in m_changed, so resetting the listed ones is enough and avoids
    // sweeping the full vectors. It must happen before the list is cleared, or those keys could
    // not be listed again.
    for (const CRouterKey& key : m_changed) {
        switch (key.eKind) {
        case CRouterKey::EKind::XPT:
            m_xptMarked[Xpt(key.nA, key.nB)] = 0;
            break;
        case CRouterKey::EKind::SOURCE:
            m_sourceMarked[key.nA - 1] = 0;
            break;
        case CRouterKey::EKind::TALLY:
            m_tallyMarked[Tal(key.nA, key.nB)] = 0;
            break;
        }
    }
    m_changed.clear();
    // m_fresh and m_bFreshAll are left alone; they belong to ClearFresh.
    m_bDownloaded = false;
}
