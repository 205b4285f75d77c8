// The displays the web pages show: the main window's crosspoint, the wall's tiles and the TSL
// displays, each with its label and its model of a monitored crosspoint. It applies each
// read's changes to its models and remembers which displays changed since the last time the
// pages were told, so that sends can be coalesced to one per display per frame interval.
#pragma once

#include <string>
#include <vector>

#include "image/crosspoint_model.h"
#include "image/router_consumer.h"

namespace web {

class CDisplayBoard {
public:
    // Adds a display; numbers count from 1 in the order of adding.
    void Add(const std::string& label, const CrosspointWatch& watch);
    int Count() const { return static_cast<int>(m_Displays.size()); }

    // Recomputes every display from the image (after the download, or when attached late);
    // marks the ones that changed.
    void Load(const RouterImage& image, const DescriptionTable& descriptions);
    // Applies one read's changes; marks the displays that changed. True when any did.
    bool Apply(const RouterChanges& changes, const RouterImage& image,
               const DescriptionTable& descriptions);
    // Gives display number a new crosspoint (the main window's was changed in its setup
    // dialog) and recomputes it when an image is given. True when the crosspoint changed.
    bool SetWatch(int number, const CrosspointWatch& watch, const RouterImage* pImage,
                 const DescriptionTable& descriptions);

    // Display number's state as JSON (see json_text.h).
    std::string Json(int number) const;
    // Numbers of the displays marked since the last call, in order; clears the marks.
    std::vector<int> TakeChanged();
    bool AnyChanged() const { return m_nChanged > 0; }

private:
    struct Display {
        std::string strLabel;
        CrosspointModel model;
        bool bChanged = false;
    };
    void Mark(Display& display);

    std::vector<Display> m_Displays;
    int m_nChanged = 0;
};

} // namespace web
