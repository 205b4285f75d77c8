/*
 * Works out what a watched crosspoint shows. Read takes text, tally and arrival state from the
 * model, compares them with the last reading, then stores them. The static functions read text and
 * tally straight from an image and touch no member.
 */
#include "image/crosspoint_model.h"

#include <cstring>

void CrosspointModel::SourceText(int source, bool bDescription, const RouterImage& image,
                                 const DescriptionTable& descriptions, char* out) {
    // Zeroing the whole buffer supplies the terminator: a short name fills eight bytes and byte 8
    // stays zero.
    std::memset(out, 0, CROSSPOINT_TEXT_SIZE + 1);
    if (bDescription) {
        // Sources without an entry (0, above 2048) read like an entry never described.
        if (source >= 1 && source <= ROUTER_SOURCES) {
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

bool CrosspointModel::Read(const CRouterModel& model, int source) {
    const CrosspointWatch& w = m_watch;
    char text[CROSSPOINT_TEXT_SIZE + 1];
    model.SourceText(source, w.bDescription, text);
    const int tally = model.Tally(w.nTallyGroup, source);
    // A short name exists for sources 1-1024 only; any other shows the dots without waiting.
    const bool needsSource = w.bDescription || source <= MAX_NUMBER;
    // In short-name mode source 1500 need not have arrived itself, but its crosspoint and tally
    // must.
    const bool known = model.CrosspointKnown(w.nLevel, w.nDst) &&
                       (!needsSource || model.SourceKnown(source)) &&
                       model.TallyKnown(w.nTallyGroup, source);
    // Compared before the members are overwritten; a change in known alone counts, even with the
    // same text and tally.
    const bool changed = source != m_nSource || tally != m_nTally || known != m_bKnown ||
                         std::strcmp(text, m_szText) != 0;
    m_nSource = source;
    m_nTally = tally;
    m_bKnown = known;
    std::memcpy(m_szText, text, sizeof text);
    return changed;
}
