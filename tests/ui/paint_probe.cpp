/*
 * Paints widgets into images and measures what was drawn. Render grabs a widget as an RGB32 image,
 * from which Pixel reads single colours, while BoundingBox and Count put every pixel of an area to
 * a predicate through ForEach. Host and ScopedPalette set up a bound window and an application
 * palette, and undo that in their destructors.
 */
#include "tests/ui/paint_probe.h"

#include <QApplication>
#include <QPixmap>

namespace paint_probe {

QImage Render(QWidget* pWidget) {
    return pWidget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

QImage Render(CWnd& wnd) {
    return Render(wnd.GetWidget());
}

COLORREF Pixel(const QImage& image, int x, int y) {
    const QRgb c = image.pixel(x, y);
    return RGB(qRed(c), qGreen(c), qBlue(c));
}

namespace {
template <class F> void ForEach(const QImage& image, QRect area, F f) {
    // A default QRect is null and stands for the whole image.
    if (area.isNull()) {
        area = image.rect();
    }
    // Clipping keeps the pixel reads within the image, so callers may pass an area that reaches
    // past its edges.
    area &= image.rect();
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            f(x, y, Pixel(image, x, y));
        }
    }
}
} // namespace

Box BoundingBox(const QImage& image, const std::function<bool(COLORREF)>& pred, QRect area) {
    // Starts inside out; with no matching pixel right stays -1, which IsEmpty recognises.
    Box box{image.width(), image.height(), -1, -1};
    ForEach(image, area, [&](int x, int y, COLORREF c) {
        if (pred(c)) {
            box.left = std::min(box.left, x);
            box.top = std::min(box.top, y);
            box.right = std::max(box.right, x);
            box.bottom = std::max(box.bottom, y);
        }
    });
    return box;
}

int Count(const QImage& image, const std::function<bool(COLORREF)>& pred, QRect area) {
    int n = 0;
    ForEach(image, area, [&](int, int, COLORREF c) { n += pred(c) ? 1 : 0; });
    return n;
}

Host::Host() {
    widget.resize(640, 200);
    wnd.Attach(&widget);
}

Host::~Host() {
    // The widget is a member that is destroyed on its own, so wnd must let go of it first.
    wnd.Detach();
}

// The current palette is saved in the initialiser, before the body replaces it.
ScopedPalette::ScopedPalette(const QPalette& palette) : m_previous(QApplication::palette()) {
    QApplication::setPalette(palette);
}

ScopedPalette::~ScopedPalette() {
    QApplication::setPalette(m_previous);
}

} // namespace paint_probe
