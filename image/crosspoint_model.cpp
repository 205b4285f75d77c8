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
    SourceText(source, m_spec.bDescription, image, descriptions, text);
    const int tally = bTally ? SourceTally(source, m_spec.nTallyGroup, image) : m_nTally;
    const bool changed = source != m_nSource || tally != m_nTally ||
                         std::strcmp(text, m_szText) != 0;
    m_nSource = source;
    m_nTally = tally;
    std::memcpy(m_szText, text, sizeof text);
    return changed;
}

bool CrosspointModel::OnMemoryWrite(const RouterImage& image,
                                    const DescriptionTable& descriptions) {
    return SetSource(image.CrosspointSource(m_spec.nDst, m_spec.nLevel), true, image,
                     descriptions);
}

bool CrosspointModel::OnCrosspointRecord(int destination, int source, const RouterImage& image,
                                         const DescriptionTable& descriptions) {
    // Records apply at level 1 only (a level outside 1-8 never passes by accident).
    if (m_spec.nLevel != 1 || destination != m_spec.nDst) {
        return false;
    }
    return SetSource(source, true, image, descriptions);
}

bool CrosspointModel::OnExtWrite(const RouterImage& image, const DescriptionTable& descriptions) {
    return SetSource(image.CrosspointSource(m_spec.nDst, m_spec.nLevel), false, image,
                     descriptions);
}

void CrosspointModel::Clear() {
    m_nSource = 0;
    m_nTally = 0;
    m_szText[0] = '\0';
}
