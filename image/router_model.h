// The one model of the router: in its normalised form, per level and destination the routed
// source, per source its short name and description, per tally group and source the tally.
// Every source of the router's state writes into a model of this kind - the gateway link
// through the image decoder (image/image_decoder.h), a broker-fed display straight from the
// hub's topics - and every output renders it through the board of watches. The model applies
// no rule of its own: it holds values, whether each is known, and which keys changed.
//
// Texts are router bytes (Windows-1252): a short name of up to seven characters ("......."
// for no name) and a 16-byte description (sixteen dots while never described).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "image/description_table.h"
#include "image/image_layout.h"

// Sources that have a description entry (names stop at MAX_NUMBER).
inline constexpr int ROUTER_SOURCES = DESC_ENTRIES;
// Text longest shown: a 16-character description.
inline constexpr int CROSSPOINT_TEXT_SIZE = 16;

struct CRouterKey {
    enum class EKind : std::uint8_t { XPT, SOURCE, TALLY };
    EKind eKind = EKind::XPT;
    int nA = 0; // level, source or group
    int nB = 0; // destination, 0 or source

    bool operator==(const CRouterKey&) const = default;
};

class CRouterModel {
public:
    // bKnown: every value counts as known from the start (a model filled by a download);
    // false for a model that learns value by value (from a broker).
    explicit CRouterModel(bool bKnown = true);

    // --- Reading ---
    // Levels 1-8, destinations 1-1024; 0 outside them.
    int Crosspoint(int level, int destination) const;
    // Sources 1-2048: the short name (up to 7 bytes) and the 16-byte description.
    std::string_view Name(int source) const;
    std::string_view Description(int source) const;
    // The description entry was never written (all fill characters).
    bool Undescribed(int source) const;
    // Groups 1-8, sources 1-1024; 0 outside them.
    int Tally(int group, int source) const;

    // The text shown for any source number in either mode, zero-terminated, into out
    // (CROSSPOINT_TEXT_SIZE + 1 bytes): seven dots for a source without a name entry, sixteen
    // dots for one without a description entry.
    void SourceText(int source, bool bDescription, char* out) const;

    // Whether a value has arrived. A crosspoint, name or tally outside the router's ranges has
    // nothing to wait for and counts as known.
    bool CrosspointKnown(int level, int destination) const;
    bool SourceKnown(int source) const;
    bool TallyKnown(int group, int source) const;

    // --- Writing (each records the key as changed when its value or knowledge changed) ---
    void SetCrosspoint(int level, int destination, int source);
    // The name as shown (at most NAME_TEXT_SIZE bytes) and the 16 description bytes.
    void SetSource(int source, std::string_view name, const std::uint8_t* description16);
    void SetName(int source, std::string_view name);
    void SetDescription(int source, const std::uint8_t* description16);
    void SetTally(int group, int source, int value);
    // Back to not known (the value stays until another arrives).
    void ForgetCrosspoint(int level, int destination);
    void ForgetSource(int source);
    void ForgetTally(int group, int source);
    void ForgetAll();
    // Takes another model's value and knowledge of a key, or of every key: a key whose value
    // or knowledge differs is recorded as changed, so a model that shows another source's
    // (the board's, after a switch of source) changes only where the two differ.
    void CopyKey(const CRouterModel& from, const CRouterKey& key);
    void CopyFrom(const CRouterModel& from);

    // --- What changed ---
    // The keys whose value changed since the last ClearChanged, each once; a whole new state
    // (a download) since then.
    const std::vector<CRouterKey>& Changed() const { return m_changed; }
    bool Downloaded() const { return m_bDownloaded; }
    bool Any() const { return m_bDownloaded || !m_changed.empty(); }
    void MarkDownloaded() { m_bDownloaded = m_bFreshAll = true; }
    void ClearChanged();
    // Every change since the last ClearFresh, in order, a key again each time it changed (the
    // board applies changes as they are made, several times within one read); everything
    // anew since then.
    const std::vector<CRouterKey>& Fresh() const { return m_fresh; }
    bool FreshAll() const { return m_bFreshAll; }
    void ClearFresh() {
        m_fresh.clear();
        m_bFreshAll = false;
    }

private:
    static bool ValidXpt(int level, int dst) {
        return level >= 1 && level <= LEVELS && dst >= 1 && dst <= MAX_NUMBER;
    }
    static bool ValidSource(int source) { return source >= 1 && source <= ROUTER_SOURCES; }
    static bool ValidTally(int group, int source) {
        return group >= 1 && group <= TALLY_GROUPS && source >= 1 && source <= MAX_NUMBER;
    }
    static int Xpt(int level, int dst) { return (level - 1) * MAX_NUMBER + (dst - 1); }
    static int Tal(int group, int source) { return (group - 1) * MAX_NUMBER + (source - 1); }
    void Mark(CRouterKey::EKind eKind, int a, int b, std::uint8_t& flag);
    void CopyXpt(const CRouterModel& from, int level, int destination);
    void CopySource(const CRouterModel& from, int source);
    void CopyTally(const CRouterModel& from, int group, int source);

    std::vector<std::uint16_t> m_xpt;
    std::vector<std::array<char, 8>> m_names;
    std::vector<std::array<char, DESC_ENTRY_SIZE>> m_desc;
    std::vector<std::uint8_t> m_tally;
    std::vector<std::uint8_t> m_xptKnown, m_sourceKnown, m_tallyKnown;
    // A key already listed in m_changed.
    std::vector<std::uint8_t> m_xptMarked, m_sourceMarked, m_tallyMarked;
    std::vector<CRouterKey> m_changed;
    bool m_bDownloaded = false;
    std::vector<CRouterKey> m_fresh;
    bool m_bFreshAll = false;
};
