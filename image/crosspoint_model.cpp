#include "image/crosspoint_model.h"

#include <cstring>

namespace {
constexpr int DESC_SOURCES = DESC_ENTRIES; // sources 1-2048 have a description entry
} // namespace

void CrosspointModel::SourceText(int source, bool bDescription, const RouterImage& image,
                                 const DescriptionTable& descriptions, char* out) {
    std::memset(out, 0, CROSSPOINT_TEXT_SIZE + 1);
    if (bDescription) {
        // Sources without an entry (0, above 2048) read like an entry never described.
        if (source >= 1 && source <= DESC_SOURCES) {
            std::memcpy(out, descriptions.Entry(source - 1), DESC_ENTRY_SIZE);
        } else {
            std::memset(out, DESC_FILL, DESC_ENTRY_SIZE);
        }
        return;
    }
    std::uint8_t name[8] = {};
    image.FormatSourceName(source, name);
    std::memcpy(out, name, sizeof name);
}

int CrosspointModel::SourceTally(int source, int group, const RouterImage& image) {
    return image.TallyState(source, group) & 3;
}

bool CrosspointModel::SetSource(int source, bool bTally, const RouterImage& image,
                                const DescriptionTable& descriptions) {
    char text[CROSSPOINT_TEXT_SIZE + 1];
    SourceText(source, m_watch.bDescription, image, descriptions, text);
    const int tally = bTally ? SourceTally(source, m_watch.nTallyGroup, image) : m_nTally;
    const bool changed = source != m_nSource || tally != m_nTally ||
                         std::strcmp(text, m_szText) != 0;
    // An extended write leaves the tally as it was, though its bank-1 bytes may have moved the
    // source or its tally: the next memory write reads everything anew, wherever it wrote.
    m_bBehind = !bTally;
    if (bTally) {
        m_tallySpan = image.TallySource(source, m_watch.nTallyGroup);
    }
    m_nSource = source;
    m_nTally = tally;
    std::memcpy(m_szText, text, sizeof text);
    return changed;
}

bool CrosspointModel::OnMemoryWrite(const RouterImage& image,
                                    const DescriptionTable& descriptions) {
    return SetSource(image.CrosspointSource(m_watch.nDst, m_watch.nLevel), true, image,
                     descriptions);
}

bool CrosspointModel::OnMemoryWrite(const RouterImage& image, const DescriptionTable& descriptions,
                                    int first, int end) {
    if (!Reads(first, end)) {
        return false;
    }
    return OnMemoryWrite(image, descriptions);
}

bool CrosspointModel::Reads(int first, int end) const {
    if (m_bBehind) {
        return true;
    }
    const auto overlaps = [first, end](int offset, int size) {
        return offset < end && first < offset + size;
    };
    // Numbers 1-512 have their entries in bank 0, 513-1024 in bank 1.
    const auto entry = [](int number, int table, int entrySize) {
        const int bank = number < FIRST_BANK1_NUMBER ? 0 : 1;
        const int n = bank == 0 ? number : number - BANK_NUMBERS;
        return BANK_SIZE * bank + table + entrySize * (n - 1);
    };
    const CrosspointWatch& s = m_watch;
    if (s.nDst >= 1 && s.nDst <= MAX_NUMBER && s.nLevel >= 1 && s.nLevel <= LEVELS &&
        overlaps(entry(s.nDst, XPT_TABLES + XPT_TABLE_SIZE * (s.nLevel - 1), XPT_ENTRY_SIZE),
                 XPT_ENTRY_SIZE)) {
        return true;
    }
    if (m_nSource < 1 || m_nSource > MAX_NUMBER) {
        return false; // nothing of the image is read for a source without an entry
    }
    const int prefixes = PREFIX_ENTRY_SIZE * PREFIXES_PER_BANK;
    if (overlaps(PREFIX_TABLE, prefixes) || overlaps(BANK_SIZE + PREFIX_TABLE, prefixes) ||
        overlaps(IMAGE_EXT_NAMING_FLAG, 1) ||
        overlaps(entry(m_nSource, NAME_TABLE, NAME_ENTRY_SIZE), NAME_ENTRY_SIZE)) {
        return true;
    }
    // The tally depends on the mask bytes up to the source's own (which data byte it gets) and
    // on that data byte; the other sources' data bytes leave it as it is.
    const RouterImage::TallySpan& t = m_tallySpan;
    return (t.nMaskFirst >= 0 && overlaps(t.nMaskFirst, t.nMaskEnd - t.nMaskFirst)) ||
           (t.nData >= 0 && overlaps(t.nData, 1));
}

bool CrosspointModel::OnCrosspointRecord(int destination, int source, const RouterImage& image,
                                         const DescriptionTable& descriptions) {
    // Records apply at level 1 only (a level outside 1-8 never passes by accident).
    if (m_watch.nLevel != 1 || destination != m_watch.nDst) {
        return false;
    }
    const bool changed = SetSource(source, true, image, descriptions);
    // The record holds until the image is read again: the next memory write, wherever it
    // wrote, reads the crosspoint from the image, as the window's readout does.
    m_bBehind = true;
    return changed;
}

bool CrosspointModel::OnExtWrite(const RouterImage& image, const DescriptionTable& descriptions) {
    return SetSource(image.CrosspointSource(m_watch.nDst, m_watch.nLevel), false, image,
                     descriptions);
}

void CrosspointModel::Clear() {
    m_bBehind = false;
    m_tallySpan = RouterImage::TallySpan();
    m_nSource = 0;
    m_nTally = 0;
    m_szText[0] = '\0';
}
