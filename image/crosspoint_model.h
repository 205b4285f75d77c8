// The model of one monitored crosspoint: destination, level, tally group and name mode give the
// source routed there, the text shown for it and its tally value. The main window's readout
// and every consumer of the router state use it, so the rules of what a message changes are
// written once:
//   - a memory write recomputes source, text and tally;
//   - a crosspoint record sets the source when its destination matches, at level 1 only;
//   - an extended write (bank-1 bytes or a description) recomputes source and text; the tally
//     stays as it was.
#pragma once

#include <cstdint>
#include <string_view>

#include "image/description_table.h"
#include "image/router_image.h"

struct CrosspointWatch {
    int nDst = 1;
    int nLevel = 1;
    int nTallyGroup = 1;
    bool bDescription = false;

    bool operator==(const CrosspointWatch&) const = default;
};

// Text longest shown: a 16-character description.
inline constexpr int CROSSPOINT_TEXT_SIZE = 16;

class CrosspointModel {
public:
    CrosspointModel() = default;
    explicit CrosspointModel(const CrosspointWatch& watch) : m_watch(watch) {}

    const CrosspointWatch& Watch() const { return m_watch; }
    void SetWatch(const CrosspointWatch& watch) {
        // What is shown was read for the old crosspoint: the next write reads it anew.
        m_bBehind = m_bBehind || watch != m_watch;
        m_watch = watch;
    }

    // Each returns true when the source, the text or the tally changed.
    bool OnMemoryWrite(const RouterImage& image, const DescriptionTable& descriptions);
    // The same for a write of image offsets [first, end): without work when the model reads
    // none of those bytes.
    bool OnMemoryWrite(const RouterImage& image, const DescriptionTable& descriptions, int first,
                       int end);
    // True when the text or tally shown depends on an image byte in [first, end): the
    // crosspoint entry, and for the source routed there its name entry, the prefix tables, the
    // extended-naming flag and its tally block; any byte while what is shown is behind the
    // image.
    bool Reads(int first, int end) const;
    bool OnCrosspointRecord(int destination, int source, const RouterImage& image,
                            const DescriptionTable& descriptions);
    bool OnExtWrite(const RouterImage& image, const DescriptionTable& descriptions);
    // Back to nothing routed: source 0, empty text, tally 0.
    void Clear();

    int Source() const { return m_nSource; }
    // The text as 8-bit router bytes, up to its first zero byte.
    std::string_view Text() const { return std::string_view(m_szText); }
    int Tally() const { return m_nTally; }

    // The text of source in the given mode, zero-terminated, into out (CROSSPOINT_TEXT_SIZE + 1
    // bytes): the short name (seven dots without an entry) or the description (sixteen dots
    // without an entry).
    static void SourceText(int source, bool bDescription, const RouterImage& image,
                           const DescriptionTable& descriptions, char* out);
    // The 2-bit tally value of source in group; 0 without one.
    static int SourceTally(int source, int group, const RouterImage& image);

private:
    bool SetSource(int source, bool bTally, const RouterImage& image,
                   const DescriptionTable& descriptions);

    CrosspointWatch m_watch;
    // What is shown is not what a read of the image gives: an extended write kept the tally,
    // a crosspoint record set a source the image may not hold, or the watch moved. The next
    // memory write, whatever it wrote, reads everything anew (as the main window's readout
    // does after every write).
    bool m_bBehind = false;
    int m_nSource = 0;
    int m_nTally = 0;
    // The image bytes the tally shown was read from.
    RouterImage::TallySpan m_tallySpan;
    char m_szText[CROSSPOINT_TEXT_SIZE + 1] = {};
};
