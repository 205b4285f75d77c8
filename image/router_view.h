// The whole router as the board sees it: the source routed to every destination on every
// level, every source's name and description, and every source's tally in every group, kept
// with the same rules as each watched crosspoint:
//   - a memory write recomputes what the written bytes feed (crosspoints, names, tallies);
//   - a crosspoint record sets level 1 of its destination and holds until the next memory
//     write, which reads that crosspoint from the image again;
//   - an extended write recomputes crosspoints, names and descriptions and keeps the tallies
//     until the next memory write.
// Each read collects the keys whose value it changed, once each, for an output that renders
// the whole router (a broker publisher).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "image/crosspoint_model.h"

// Sources that have a description entry (names stop at MAX_NUMBER).
inline constexpr int ROUTER_SOURCES = DESC_ENTRIES;

struct CRouterKey {
    enum class EKind : std::uint8_t { XPT, SOURCE, TALLY };
    EKind eKind = EKind::XPT;
    int nA = 0; // level, source or group
    int nB = 0; // destination, 0 or source

    bool operator==(const CRouterKey&) const = default;
};

class CRouterView {
public:
    CRouterView();

    void OnMemoryWrite(const RouterImage& image, const DescriptionTable& descriptions, int first,
                       int end);
    void OnDownloadComplete(const RouterImage& image, const DescriptionTable& descriptions);
    void OnCrosspointRecord(int destination, int source);
    void OnExtWrite(const RouterImage& image, const DescriptionTable& descriptions);

    int Crosspoint(int level, int destination) const { return m_xpt[Xpt(level, destination)]; }
    // The short name (up to 7 bytes) and the 16-byte description, as router bytes.
    std::string_view Name(int source) const;
    std::string_view Description(int source) const;
    // The description entry was never written (all fill characters).
    bool Undescribed(int source) const;
    int Tally(int group, int source) const { return m_tally[Tal(group, source)]; }

    // What the reads since the last TakeChanged changed; a complete download since then.
    const std::vector<CRouterKey>& Changed() const { return m_changed; }
    bool Downloaded() const { return m_bDownloaded; }
    bool Any() const { return m_bDownloaded || !m_changed.empty(); }
    void ClearChanged();

private:
    static int Xpt(int level, int dst) { return (level - 1) * MAX_NUMBER + (dst - 1); }
    static int Tal(int group, int source) { return (group - 1) * MAX_NUMBER + (source - 1); }

    void ReadXpt(const RouterImage& image, int level, int dst);
    void ReadName(const RouterImage& image, int source);
    void ReadDescription(const DescriptionTable& descriptions, int source);
    void ReadBankTallies(const RouterImage& image, int group, int bank);
    void HoldTally(int group, int source, int value);
    void ReadAllXpts(const RouterImage& image);
    void ReadAllNames(const RouterImage& image, const DescriptionTable& descriptions);
    void ReadAllTallies(const RouterImage& image);
    void Mark(CRouterKey::EKind eKind, int a, int b, std::uint8_t& flag);

    std::vector<std::uint16_t> m_xpt;
    std::vector<std::array<char, 8>> m_names;
    std::vector<std::array<char, DESC_ENTRY_SIZE>> m_desc;
    std::vector<std::uint8_t> m_tally;
    // A key already listed in m_changed for this read.
    std::vector<std::uint8_t> m_xptMarked, m_sourceMarked, m_tallyMarked;
    // Level-1 destinations set by a record, read from the image at the next memory write.
    std::vector<int> m_held;
    bool m_bTalliesBehind = false;
    std::vector<CRouterKey> m_changed;
    bool m_bDownloaded = false;
};
