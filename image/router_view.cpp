/*
 * Holds decoded values read from the router image and the description table, and records which
 * keys differ after each event. A memory write rereads only the entries its byte range can affect,
 * while a download or an extended write rereads whole tables. A crosspoint record is stored
 * directly, without consulting the image. m_held and m_bTalliesBehind note where the view may
 * depart from the image, and the next memory write settles both before handling its own range.
 */
#include "image/router_view.h"

#include <algorithm>
#include <cstring>

namespace {

// Both ranges are half-open, so ranges that merely touch do not overlap: a write to [0, 4) misses
// an entry at 4.
bool Overlaps(int first, int end, int offset, int size) {
    return offset < end && first < offset + size;
}

// The numbers whose n-byte entries of a table at bank offset table overlap [first, end), in
// both banks: [lo, hi] per bank, empty when lo > hi.
template <class F> void ForEntries(int first, int end, int table, int entries, int size, F visit) {
    for (int bank = 0; bank < 2; ++bank) {
        const int base = BANK_SIZE * bank + table;
        const int lo = std::max(first, base);
        const int hi = std::min(end, base + entries * size);
        // Steps back to the start of the entry when the write begins inside it. With 2-byte
        // entries and a write starting 5 bytes into the table, at begins at 4, which is the third
        // entry.
        for (int at = lo - (lo - base) % size; at < hi; at += size) {
            // Numbering continues across banks: the first entry of bank 1 is 512 + 0 + 1 = 513.
            visit(BANK_NUMBERS * bank + (at - base) / size + 1);
        }
    }
}

// The groups lie in two separate areas of a bank, so group 5 starts the second one. This must
// agree with the offsets RouterImage reads from.
int TallyBlock(int group) {
    return group <= 4 ? TALLY_GROUPS_1_4 + TALLY_BLOCK_SIZE * (group - 1)
                      : TALLY_GROUPS_5_8 + TALLY_BLOCK_SIZE * (group - 5);
}

} // namespace

CRouterView::CRouterView()
    : m_xpt(LEVELS * MAX_NUMBER, 0), m_names(ROUTER_SOURCES), m_desc(ROUTER_SOURCES),
      m_tally(TALLY_GROUPS * MAX_NUMBER, 0), m_xptMarked(m_xpt.size(), 0),
      m_sourceMarked(ROUTER_SOURCES, 0), m_tallyMarked(m_tally.size(), 0) {
    // The starting texts come from a newly built image and table and are stored without Mark, so a
    // new view reports no changes.
    const RouterImage empty;
    const DescriptionTable none;
    for (int s = 1; s <= ROUTER_SOURCES; ++s) {
        char text[CROSSPOINT_TEXT_SIZE + 1];
        CrosspointModel::SourceText(s, false, empty, none, text);
        std::memcpy(m_names[s - 1].data(), text, 8);
        std::memcpy(m_desc[s - 1].data(), none.Entry(s - 1), DESC_ENTRY_SIZE);
    }
}

// There is no range check here: source must be 1 to ROUTER_SOURCES.
std::string_view CRouterView::Name(int source) const {
    const char* p = m_names[source - 1].data();
    return std::string_view(p, strnlen(p, 8));
}

std::string_view CRouterView::Description(int source) const {
    return std::string_view(m_desc[source - 1].data(), DESC_ENTRY_SIZE);
}

bool CRouterView::Undescribed(int source) const {
    return std::all_of(m_desc[source - 1].begin(), m_desc[source - 1].end(),
                       [](char c) { return c == static_cast<char>(DESC_FILL); });
}

void CRouterView::Mark(CRouterKey::EKind eKind, int a, int b, std::uint8_t& flag) {
    if (flag == 0) {
        flag = 1;
        m_changed.push_back(CRouterKey{eKind, a, b});
    }
}

void CRouterView::ClearChanged() {
    // Flags are reset from the list, so this must run before the list is emptied. m_held and
    // m_bTalliesBehind stay, as they concern the image and not what has been reported.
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
    m_bDownloaded = false;
}

void CRouterView::ReadXpt(const RouterImage& image, int level, int dst) {
    const int source = image.CrosspointSource(dst, level);
    std::uint16_t& held = m_xpt[Xpt(level, dst)];
    if (held != source) {
        held = static_cast<std::uint16_t>(source);
        Mark(CRouterKey::EKind::XPT, level, dst, m_xptMarked[Xpt(level, dst)]);
    }
}

void CRouterView::ReadName(const RouterImage& image, int source) {
    // FormatSourceName writes only the characters it needs, so the buffer must start zeroed for a
    // short name to end properly and compare equal.
    std::array<char, 8> name{};
    if (source <= MAX_NUMBER) {
        image.FormatSourceName(source, reinterpret_cast<std::uint8_t*>(name.data()));
    } else {
        // Sources above MAX_NUMBER have no name entry in the image.
        std::memset(name.data(), '.', NAME_TEXT_SIZE);
    }
    if (name != m_names[source - 1]) {
        m_names[source - 1] = name;
        Mark(CRouterKey::EKind::SOURCE, source, 0, m_sourceMarked[source - 1]);
    }
}

void CRouterView::ReadDescription(const DescriptionTable& descriptions, int source) {
    auto& held = m_desc[source - 1];
    // The table counts entries from 0, sources from 1.
    if (std::memcmp(held.data(), descriptions.Entry(source - 1), DESC_ENTRY_SIZE) != 0) {
        std::memcpy(held.data(), descriptions.Entry(source - 1), DESC_ENTRY_SIZE);
        Mark(CRouterKey::EKind::SOURCE, source, 0, m_sourceMarked[source - 1]);
    }
}

// A block is read whole: a mask byte moves the data bytes of every later source.
void CRouterView::ReadBankTallies(const RouterImage& image, int group, int bank) {
    std::uint8_t values[BANK_NUMBERS];
    image.BankTallies(bank, group, values);
    for (int n = 1; n <= BANK_NUMBERS; ++n) {
        // values[0] of bank 1 belongs to source 513. HoldTally marks only the sources whose value
        // differs, though the whole block was read.
        HoldTally(group, BANK_NUMBERS * bank + n, values[n - 1]);
    }
}

void CRouterView::HoldTally(int group, int source, int value) {
    std::uint8_t& held = m_tally[Tal(group, source)];
    if (held != value) {
        held = static_cast<std::uint8_t>(value);
        Mark(CRouterKey::EKind::TALLY, group, source, m_tallyMarked[Tal(group, source)]);
    }
}

void CRouterView::ReadAllXpts(const RouterImage& image) {
    for (int level = 1; level <= LEVELS; ++level) {
        for (int dst = 1; dst <= MAX_NUMBER; ++dst) {
            ReadXpt(image, level, dst);
        }
    }
    // Level 1 has just been read from the image, so no recorded crosspoint is left to settle.
    m_held.clear();
}

void CRouterView::ReadAllNames(const RouterImage& image, const DescriptionTable& descriptions) {
    for (int s = 1; s <= ROUTER_SOURCES; ++s) {
        ReadName(image, s);
        ReadDescription(descriptions, s);
    }
}

void CRouterView::ReadAllTallies(const RouterImage& image) {
    for (int group = 1; group <= TALLY_GROUPS; ++group) {
        for (int bank = 0; bank < 2; ++bank) {
            ReadBankTallies(image, group, bank);
        }
    }
    m_bTalliesBehind = false;
}

// The range [first, end) is in image offsets across both banks. The image must already contain the
// written bytes, because the values are read from it.
void CRouterView::OnMemoryWrite(
    const RouterImage& image,
    const DescriptionTable& /*descriptions: a memory write never changes them*/, int first,
    int end) {
    // What a record or an extended write left behind the image is read anew first.
    for (int dst : m_held) {
        ReadXpt(image, 1, dst);
    }
    m_held.clear();
    // All groups are caught up here even if this write touches no tally block.
    if (m_bTalliesBehind) {
        ReadAllTallies(image);
    }
    for (int level = 1; level <= LEVELS; ++level) {
        ForEntries(first, end, XPT_TABLES + XPT_TABLE_SIZE * (level - 1), BANK_NUMBERS,
                   XPT_ENTRY_SIZE, [&](int dst) { ReadXpt(image, level, dst); });
    }
    const int prefixes = PREFIX_ENTRY_SIZE * PREFIXES_PER_BANK;
    // A prefix can serve many names, and the naming flag alters how they are decoded, so either
    // one rereads every name instead of only the entries written.
    if (Overlaps(first, end, PREFIX_TABLE, prefixes) ||
        Overlaps(first, end, BANK_SIZE + PREFIX_TABLE, prefixes) ||
        Overlaps(first, end, IMAGE_EXT_NAMING_FLAG, 1)) {
        for (int s = 1; s <= MAX_NUMBER; ++s) {
            ReadName(image, s);
        }
    } else {
        ForEntries(first, end, NAME_TABLE, BANK_NUMBERS, NAME_ENTRY_SIZE,
                   [&](int s) { ReadName(image, s); });
    }
    // A mask byte moves the data bytes of every later source of its block: the whole block
    // of that bank is read again.
    for (int group = 1; group <= TALLY_GROUPS; ++group) {
        for (int bank = 0; bank < 2; ++bank) {
            if (Overlaps(first, end, BANK_SIZE * bank + TallyBlock(group), TALLY_BLOCK_SIZE)) {
                ReadBankTallies(image, group, bank);
            }
        }
    }
}

// The download flag is set even if no value differs; keys that do differ are listed as well.
void CRouterView::OnDownloadComplete(const RouterImage& image,
                                     const DescriptionTable& descriptions) {
    ReadAllXpts(image);
    ReadAllNames(image, descriptions);
    ReadAllTallies(image);
    m_bDownloaded = true;
}

// Records concern level 1 only.
void CRouterView::OnCrosspointRecord(int destination, int source) {
    if (destination < 1 || destination > MAX_NUMBER) {
        return;
    }
    std::uint16_t& held = m_xpt[Xpt(1, destination)];
    if (held != source) {
        held = static_cast<std::uint16_t>(source);
        Mark(CRouterKey::EKind::XPT, 1, destination, m_xptMarked[Xpt(1, destination)]);
    }
    // Remembered even when the value was already held, since the image may say otherwise. If the
    // image has 5 and the record says 9, the view shows 9 until the next memory write rereads the
    // image. A destination is listed once.
    if (std::find(m_held.begin(), m_held.end(), destination) == m_held.end()) {
        m_held.push_back(destination);
    }
}

// Rereading every crosspoint also replaces values taken from records and empties m_held.
void CRouterView::OnExtWrite(const RouterImage& image, const DescriptionTable& descriptions) {
    ReadAllXpts(image);
    ReadAllNames(image, descriptions);
    // The tallies stay as they were, as every watched crosspoint keeps its own.
    m_bTalliesBehind = true;
}
