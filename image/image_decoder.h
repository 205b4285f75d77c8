// The gateway's messages as changes of the router model: the one place where the rules of what
// a message changes are applied, for the window and every output alike.
//   - A memory write reads anew what the written bytes feed: crosspoints, names (the whole
//     name table when a prefix entry or the extended-naming flag was written), and the whole
//     tally block of a bank when any byte of it was written (a mask byte moves the data bytes
//     of every later source).
//   - A crosspoint record sets level 1 of its destination; it holds until the image is read
//     again, when that crosspoint is read from the image.
//   - An extended write is read out in full like a memory write of the bank-1 bytes it wrote:
//     crosspoints, names and tallies, and the description it stored. (Keeping the tally after
//     one left a lamp lit for a source that is not tallied.)
//   - A completed download reads everything.
#pragma once

#include "image/description_table.h"
#include "image/router_image.h"
#include "image/router_model.h"

#include <vector>

class CImageDecoder {
public:
    explicit CImageDecoder(CRouterModel& model) : m_model(model) {}

    // Image offsets [first, end) were written.
    void OnMemoryWrite(const RouterImage& image, int first, int end);
    void OnDownloadComplete(const RouterImage& image, const DescriptionTable& descriptions);
    // Destinations 1-1024 only: the model holds no others.
    void OnCrosspointRecord(int destination, int source);
    // Image offsets [first, end) were written (none for a description), and the description
    // of source descSource (1-2048) was stored; descSource 0: none, -1: any of them.
    void OnExtWrite(const RouterImage& image, const DescriptionTable& descriptions, int first,
                    int end, int descSource);

private:
    void ReadHeld(const RouterImage& image);
    void ReadXpt(const RouterImage& image, int level, int dst);
    void ReadName(const RouterImage& image, int source);
    void ReadDescription(const DescriptionTable& descriptions, int source);
    void ReadBankTallies(const RouterImage& image, int group, int bank);

    CRouterModel& m_model;
    // Level-1 destinations set by a record, read from the image at the next readout.
    std::vector<int> m_held;
};
