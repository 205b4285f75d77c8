// Rendering controls into images and reading their pixels.
#pragma once

#include <QImage>
#include <QPalette>
#include <QWidget>

#include <functional>
#include <memory>

#include "platform/types.h"
#include "platform/wnd.h"

namespace paint_probe {

// Renders a widget through its own paint path (a paint event) into an RGB image.
QImage Render(QWidget* pWidget);
QImage Render(CWnd& wnd);

COLORREF Pixel(const QImage& image, int x, int y);

struct Box {
    int left = 0, top = 0, right = -1, bottom = -1; // inclusive; empty when right < left
    bool IsEmpty() const { return right < left || bottom < top; }
    int Width() const { return right - left + 1; }
    int Height() const { return bottom - top + 1; }
    double CenterX() const { return (left + right + 1) / 2.0; }
    double CenterY() const { return (top + bottom + 1) / 2.0; }
};

// The smallest box holding every pixel for which pred holds, inside the area (all by default).
Box BoundingBox(const QImage& image, const std::function<bool(COLORREF)>& pred,
                QRect area = QRect());
int Count(const QImage& image, const std::function<bool(COLORREF)>& pred, QRect area = QRect());

// A top-level widget, bound to a CWnd, that test controls are made in.
struct Host {
    Host();
    ~Host();
    QWidget widget;
    CWnd wnd;
};

// Installs an application palette for as long as it lives.
class ScopedPalette {
public:
    explicit ScopedPalette(const QPalette& palette);
    ~ScopedPalette();

private:
    QPalette m_previous;
};

} // namespace paint_probe
