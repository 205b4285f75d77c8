// Reading the display's window off the screen: where its name panel and lamps are, which of
// a set of candidate texts the panel shows, and the lamps' colours.
#pragma once

#include <QImage>
#include <QRect>

#include <string>
#include <utility>
#include <vector>

namespace e2e {

enum class ELamp { Dark, Red, Green, Other };
const char* LampName(ELamp lamp);

// What the window would show: the panel's and lamps' places in the client area and the panel
// rendered with each candidate text, made by tavrin-e2e-panel on the screen's X server.
struct CPanelRenders {
    QRect rcPanel, rcLeft, rcRight;
    std::vector<std::pair<std::string, QImage>> texts;

    // Runs the helper with DISPLAY display; its files go into dir. False on any failure.
    bool Make(const std::string& helper, const std::string& display, const std::string& dir,
              const std::vector<std::string>& candidates);
};

struct CUmdView {
    bool bFound = false;    // the panel was found on the screen
    std::string strName;    // the candidate shown, "?" when none matches
    std::string strNearest; // the closest candidate, and how many pixels differ from it
    int nDiff = 0;
    ELamp left = ELamp::Other;
    ELamp right = ELamp::Other;

    bool Shows(const std::string& name, ELamp l, ELamp r) const {
        return bFound && strName == name && left == l && right == r;
    }
    std::string Describe() const;
};

class CUmdViewReader {
public:
    explicit CUmdViewReader(const CPanelRenders& renders) : m_renders(renders) {}
    CUmdView Read(const QImage& screen);

private:
    bool FindPanel(const QImage& screen);
    bool RingMatches(const QImage& screen, int x, int y) const;

    const CPanelRenders& m_renders;
    QPoint m_ptPanel{-1, -1}; // where the panel was last found (the window does not move)
};

} // namespace e2e
