// What one watched crosspoint shows: destination, level, tally group and name mode, and for
// them the source routed there, the text shown for it and its tally value, as the router model
// holds them. The board of watches keeps one per watched crosspoint; it applies no rule of its
// own (the image decoder applies them to the model).
#pragma once

#include <cstdint>
#include <string_view>

#include "image/description_table.h"
#include "image/router_image.h"
#include "image/router_model.h"

struct CrosspointWatch {
    int nDst = 1;
    int nLevel = 1;
    int nTallyGroup = 1;
    bool bDescription = false;

    bool operator==(const CrosspointWatch&) const = default;
};

class CrosspointModel {
public:
    CrosspointModel() = default;
    explicit CrosspointModel(const CrosspointWatch& watch) : m_watch(watch) {}

    const CrosspointWatch& Watch() const { return m_watch; }
    void SetWatch(const CrosspointWatch& watch) { m_watch = watch; }

    // Reads the watch's crosspoint from the model (source, when not given, from the model's
    // crosspoint); true when the source, the text, the tally or whether all of them are known
    // changed.
    bool Read(const CRouterModel& model, int source);
    int Source() const { return m_nSource; }
    // The text as 8-bit router bytes, up to its first zero byte.
    std::string_view Text() const { return std::string_view(m_szText); }
    int Tally() const { return m_nTally; }
    // The routed source, its text and its tally have all arrived (always, for a model filled
    // by a download).
    bool Known() const { return m_bKnown; }

    // The text of source in the given mode read straight from an image, zero-terminated, into
    // out (CROSSPOINT_TEXT_SIZE + 1 bytes): the short name (seven dots without an entry) or the
    // description (sixteen dots without an entry).
    static void SourceText(int source, bool bDescription, const RouterImage& image,
                           const DescriptionTable& descriptions, char* out);
    // The 2-bit tally value of source in group read from an image; 0 without one.
    static int SourceTally(int source, int group, const RouterImage& image);

private:
    CrosspointWatch m_watch;
    int m_nSource = 0;
    int m_nTally = 0;
    bool m_bKnown = true;
    char m_szText[CROSSPOINT_TEXT_SIZE + 1] = {};
};
