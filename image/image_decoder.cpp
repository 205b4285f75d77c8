/*
 * Turns gateway messages into updates of the router model. The On... methods work out which
 * numbers a message touches, and the Read... helpers fetch those values from the image or the
 * description table and store them in the model. A crosspoint record is the exception: it goes
 * straight into the model, ahead of the image, and m_held remembers its destination until the next
 * memory write, extended write or download brings the model back to the image.
 */
#include "image/image_decoder.h"

#include <algorithm>
#include <cstring>

namespace {

// Both ranges are half-open, so ranges that merely touch do not overlap.
bool Overlaps(int first, int end, int offset, int size) {
    return offset < end && first < offset + size;
}

// The numbers whose entries of a table at bank offset table overlap [first, end), in both
// banks.
template <class F> void ForEntries(int first, int end, int table, int entries, int size, F visit) {
    for (int bank = 0; bank < 2; ++bank) {
        const int base = BANK_SIZE * bank + table;
        const int lo = std::max(first, base);
        const int hi = std::min(end, base + entries * size);
        // Rounds lo down to the start of its entry, so a write that begins mid-entry still visits
        // it. In the name table (0x0100, 4 bytes an entry) a write of [0x0106, 0x0109) starts at
        // 0x0104 and visits numbers 2 and 3; for bank 1 lo is already past hi, so nothing is
        // visited.
        for (int at = lo - (lo - base) % size; at < hi; at += size) {
            visit(BANK_NUMBERS * bank + (at - base) / size + 1);
        }
    }
}

// The two runs of groups are not adjacent: group 4 ends at 0x1840, group 5 starts at 0x18E4.
int TallyBlock(int group) {
    return group <= 4 ? TALLY_GROUPS_1_4 + TALLY_BLOCK_SIZE * (group - 1)
                      : TALLY_GROUPS_5_8 + TALLY_BLOCK_SIZE * (group - 5);
}

} // namespace

void CImageDecoder::ReadXpt(const RouterImage& image, int level, int dst) {
    m_model.SetCrosspoint(level, dst, image.CrosspointSource(dst, level));
}

void CImageDecoder::ReadName(const RouterImage& image, int source) {
    std::uint8_t name[8] = {};
    image.FormatSourceName(source, name);
    // strnlen stops at 8, so a name that filled the buffer would need no terminating zero.
    m_model.SetName(source, std::string_view(reinterpret_cast<const char*>(name),
                                             strnlen(reinterpret_cast<const char*>(name), 8)));
}

void CImageDecoder::ReadDescription(const DescriptionTable& descriptions, int source) {
    m_model.SetDescription(source, descriptions.Entry(source - 1));
}

void CImageDecoder::ReadBankTallies(const RouterImage& image, int group, int bank) {
    std::uint8_t values[BANK_NUMBERS];
    image.BankTallies(bank, group, values);
    for (int n = 1; n <= BANK_NUMBERS; ++n) {
        m_model.SetTally(group, BANK_NUMBERS * bank + n, values[n - 1]);
    }
}

void CImageDecoder::ReadHeld(const RouterImage& image) {
    for (int dst : m_held) {
        ReadXpt(image, 1, dst);
    }
    m_held.clear();
}

void CImageDecoder::OnMemoryWrite(const RouterImage& image, int first, int end) {
    // What a record left ahead of the image is read from the image again first.
    ReadHeld(image);
    for (int level = 1; level <= LEVELS; ++level) {
        ForEntries(first, end, XPT_TABLES + XPT_TABLE_SIZE * (level - 1), BANK_NUMBERS,
                   XPT_ENTRY_SIZE, [&](int dst) { ReadXpt(image, level, dst); });
    }
    const int prefixes = PREFIX_ENTRY_SIZE * PREFIXES_PER_BANK;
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
    for (int group = 1; group <= TALLY_GROUPS; ++group) {
        for (int bank = 0; bank < 2; ++bank) {
            if (Overlaps(first, end, BANK_SIZE * bank + TallyBlock(group), TALLY_BLOCK_SIZE)) {
                ReadBankTallies(image, group, bank);
            }
        }
    }
}

void CImageDecoder::OnDownloadComplete(const RouterImage& image,
                                       const DescriptionTable& descriptions) {
    // Every crosspoint is read below, so the held ones need no separate pass.
    m_held.clear();
    for (int level = 1; level <= LEVELS; ++level) {
        for (int dst = 1; dst <= MAX_NUMBER; ++dst) {
            ReadXpt(image, level, dst);
        }
    }
    for (int s = 1; s <= ROUTER_SOURCES; ++s) {
        if (s <= MAX_NUMBER) {
            ReadName(image, s);
        }
        ReadDescription(descriptions, s);
    }
    for (int group = 1; group <= TALLY_GROUPS; ++group) {
        for (int bank = 0; bank < 2; ++bank) {
            ReadBankTallies(image, group, bank);
        }
    }
    // Comes last, so that the model is filled before it is marked.
    m_model.MarkDownloaded();
}

void CImageDecoder::OnCrosspointRecord(int destination, int source) {
    if (destination < 1 || destination > MAX_NUMBER) {
        return;
    }
    m_model.SetCrosspoint(1, destination, source);
    // A destination is held once however many records name it, so ReadHeld reads it once.
    if (std::find(m_held.begin(), m_held.end(), destination) == m_held.end()) {
        m_held.push_back(destination);
    }
}

void CImageDecoder::OnExtWrite(const RouterImage& image, const DescriptionTable& descriptions,
                               int first, int end, int descSource) {
    // Runs even when no image bytes were written, so held destinations are read from the image
    // then too.
    OnMemoryWrite(image, first, end);
    if (descSource < 0) {
        for (int s = 1; s <= ROUTER_SOURCES; ++s) {
            ReadDescription(descriptions, s);
        }
    } else if (descSource >= 1 && descSource <= ROUTER_SOURCES) {
        ReadDescription(descriptions, descSource);
    }
}
