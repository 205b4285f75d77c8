/*
 * Reads the panel window off a grabbed screen by comparing it with reference images. Make runs the
 * helper program, then loads the geometry it wrote and one image for each candidate text. Read
 * first locates the panel by its outer bevel, then picks the candidate with the fewest differing
 * pixels and samples the two lamps at their places relative to the panel. The reader holds the
 * renders by reference, so they must outlive it and be filled by Make before Read can find
 * anything. It also remembers the panel's last position from one Read to the next.
 */
#include "tests/e2e/umd_view.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/e2e/child_process.h"

namespace e2e {

namespace {

// The panel's outer (raised) bevel is 2 pixels wide and never painted over; the inner one
// lies on the face and a long text may cover it.
constexpr int kRing = 2;
// A pixel differs when a channel differs by more than this (antialiasing noise stays below).
constexpr int kChannelTolerance = 40;

// Judges each channel by itself, and a gap of exactly 40 still counts as equal: 100 against 140
// matches, 100 against 141 differs.
bool Differs(QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) > kChannelTolerance ||
           std::abs(qGreen(a) - qGreen(b)) > kChannelTolerance ||
           std::abs(qBlue(a) - qBlue(b)) > kChannelTolerance;
}

// Exact values only, so a blended or dimmed shade comes out as Other instead of being rounded to
// the nearest lamp colour.
ELamp Classify(QRgb c) {
    const int r = qRed(c), g = qGreen(c), b = qBlue(c);
    if (r == 0 && g == 0 && b == 0) {
        return ELamp::Dark;
    }
    if (r == 255 && g == 0 && b == 0) {
        return ELamp::Red;
    }
    if (r == 0 && g == 255 && b == 0) {
        return ELamp::Green;
    }
    return ELamp::Other;
}

// The colour of a lamp's face: the middle 5 x 5 pixels, all of one lamp colour.
ELamp LampAt(const QImage& screen, const QRect& rc) {
    const QPoint c = rc.center();
    const ELamp first = Classify(screen.pixel(c));
    for (int dy = -2; dy <= 2; ++dy) {
        for (int dx = -2; dx <= 2; ++dx) {
            const QPoint p = c + QPoint(dx, dy);
            // One stray pixel is enough to give up, so a lamp that is partly covered or half
            // repainted reads as Other, not as its centre colour.
            if (!screen.rect().contains(p) || Classify(screen.pixel(p)) != first) {
                return ELamp::Other;
            }
        }
    }
    return first;
}

// Expects "name x y w h" and writes the rectangle only when all of it parses and the name matches;
// on failure the old value stays.
bool ParseRect(const std::string& line, const char* name, QRect* pRect) {
    std::istringstream in(line);
    std::string word;
    int x, y, w, h;
    if (!(in >> word >> x >> y >> w >> h) || word != name) {
        return false;
    }
    *pRect = QRect(x, y, w, h);
    return true;
}

} // namespace

const char* LampName(ELamp lamp) {
    switch (lamp) {
    case ELamp::Dark:
        return "dark";
    case ELamp::Red:
        return "red";
    case ELamp::Green:
        return "green";
    default:
        return "other";
    }
}

bool CPanelRenders::Make(const std::string& helper, const std::string& display,
                         const std::string& dir, const std::vector<std::string>& candidates) {
    CChildProcess child;
    std::vector<std::string> argv = {helper, dir};
    argv.insert(argv.end(), candidates.begin(), candidates.end());
    // A measuring tool, not the code under test: the toolkit's desktop libraries keep a few
    // allocations to the end, which a leak check under AddressSanitizer would report.
    const char* asan = std::getenv("ASAN_OPTIONS");
    // Appended after the caller's own options, because the sanitizer lets a later setting override
    // an earlier one.
    const std::string asanOptions =
        std::string(asan != nullptr ? asan : "") + (asan != nullptr ? ":" : "") + "detect_leaks=0";
    if (!child.Start(argv, dir + "/panel-render.log",
                     {{"DISPLAY", display},
                      {"QT_QPA_PLATFORM", "xcb"},
                      {"WAYLAND_DISPLAY", ""},
                      {"XDG_RUNTIME_DIR", dir},
                      {"ASAN_OPTIONS", asanOptions}})) {
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (child.Running() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The output files are read only after the helper has ended with status 0, so no half-written
    // image gets loaded.
    if (child.Stop() != 0) {
        return false;
    }
    std::ifstream geometry(dir + "/geometry.txt");
    std::string a, b, c;
    // The three lines must come in the order the helper writes them: panel, left, right.
    if (!std::getline(geometry, a) || !std::getline(geometry, b) || !std::getline(geometry, c) ||
        !ParseRect(a, "panel", &rcPanel) || !ParseRect(b, "left", &rcLeft) ||
        !ParseRect(c, "right", &rcRight)) {
        return false;
    }
    texts.clear();
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        QImage image(QString::fromStdString(dir + "/panel-" + std::to_string(i) + ".png"));
        // RingMatches takes the panel's size from the first image and Read takes it from rcPanel,
        // so the two must agree. An image that failed to load is 0 x 0 and is refused here for any
        // non-empty panel.
        if (image.size() != rcPanel.size()) {
            return false;
        }
        texts.emplace_back(candidates[i], image.convertToFormat(QImage::Format_RGB32));
    }
    // An empty candidate list counts as failure even when the helper succeeded.
    return !texts.empty();
}

std::string CUmdView::Describe() const {
    if (!bFound) {
        return "no panel on the screen";
    }
    char text[256];
    std::snprintf(text, sizeof text, "[%s] \"%s\" [%s] (nearest \"%s\", %d pixels differ)",
                  LampName(left), strName.c_str(), LampName(right), strNearest.c_str(), nDiff);
    return text;
}

// Any render would do for the comparison, since the text never reaches the outer bevel; the first
// is used, so the list must not be empty. The match is exact, without the tolerance used for the
// face.
bool CUmdViewReader::RingMatches(const QImage& screen, int x, int y) const {
    const QImage& panel = m_renders.texts.front().second;
    const int w = panel.width(), h = panel.height();
    if (x < 0 || y < 0 || x + w > screen.width() || y + h > screen.height()) {
        return false;
    }
    // The bevels: a band kRing pixels wide along each side.
    const auto matches = [&](int dx, int dy) {
        return screen.pixel(x + dx, y + dy) == panel.pixel(dx, dy);
    };
    for (int dy = 0; dy < h; ++dy) {
        const bool bBand = dy < kRing || dy >= h - kRing;
        for (int dx = 0; dx < w; ++dx) {
            // For a panel 200 wide, rows between the top and bottom bands check only columns 0, 1,
            // 198 and 199.
            if (!bBand && dx == kRing) {
                dx = w - kRing; // skip the face
            }
            if (!matches(dx, dy)) {
                return false;
            }
        }
    }
    return true;
}

bool CUmdViewReader::FindPanel(const QImage& screen) {
    // The remembered place is tried first, which spares the full scan as long as the bevel still
    // matches there.
    if (m_ptPanel.x() >= 0 && RingMatches(screen, m_ptPanel.x(), m_ptPanel.y())) {
        return true;
    }
    for (int y = 0; y < screen.height(); ++y) {
        for (int x = 0; x < screen.width(); ++x) {
            if (RingMatches(screen, x, y)) {
                m_ptPanel = QPoint(x, y);
                return true;
            }
        }
    }
    // Forgetting the place makes the next call scan the whole screen again.
    m_ptPanel = QPoint(-1, -1);
    return false;
}

CUmdView CUmdViewReader::Read(const QImage& screen) {
    CUmdView view;
    // The check for an empty list has to precede FindPanel, which ends up taking the first render.
    if (screen.isNull() || m_renders.texts.empty() || !FindPanel(screen)) {
        return view;
    }
    view.bFound = true;
    const QRect rcPanel(m_ptPanel, m_renders.rcPanel.size());
    const QImage shown = screen.copy(rcPanel);
    int best = -1;
    for (const auto& [text, image] : m_renders.texts) {
        int diff = 0;
        for (int y = kRing; y < image.height() - kRing; ++y) {
            for (int x = kRing; x < image.width() - kRing; ++x) {
                diff += Differs(shown.pixel(x, y), image.pixel(x, y)) ? 1 : 0;
            }
        }
        // The strict comparison keeps the earlier candidate on a tie.
        if (best < 0 || diff < best) {
            best = diff;
            view.strNearest = text;
        }
    }
    view.nDiff = best;
    // A few pixels of slack for a paint caught half-way; a wrong text differs in hundreds.
    const int area = (rcPanel.width() - 2 * kRing) * (rcPanel.height() - 2 * kRing);
    // The slack grows with the face: 400 x 50 pixels allow 20000 / 500 = 40 differences, while the
    // floor of 8 applies to faces below 4500 pixels.
    view.strName = best <= std::max(8, area / 500) ? view.strNearest : "?";
    // Shifts client-area coordinates to screen ones. A panel at (10, 20) in the client area and
    // found at (110, 220) gives (100, 200), so a lamp at (5, 60) is read at (105, 260).
    const QPoint offset = m_ptPanel - m_renders.rcPanel.topLeft();
    view.left = LampAt(screen, m_renders.rcLeft.translated(offset));
    view.right = LampAt(screen, m_renders.rcRight.translated(offset));
    return view;
}

} // namespace e2e
