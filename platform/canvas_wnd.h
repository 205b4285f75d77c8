// CCanvasWnd: a top-level window that paints itself in many small parts (the wall of
// displays). Each part that changed is invalidated on its own; invalidations are gathered
// and carried out at most once a frame interval, and the paint handler is given a canvas
// that knows which parts need drawing. Text is 8-bit router text shown as Windows-1252.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/types.h"

class QPainter;
class QRegion;
class QWidget;
class CWnd;
class CCanvasWidget;

// Repaints of a canvas window: at most one per this many milliseconds.
inline constexpr int CANVAS_FRAME_INTERVAL_MS = 16;

enum class ETextCode { CP1252, UTF8 };

class CCanvas {
public:
    CCanvas(QPainter* pPainter, const QRegion* pDirty);

    // Whether any of the rectangle needs drawing in this paint.
    bool NeedsPaint(const CRect& rect) const;
    void FillRect(const CRect& rect, COLORREF cr);
    // The ring between the rectangle and the rectangle shrunk by nWidth on every side.
    void FrameRect(const CRect& rect, int nWidth, COLORREF cr);
    // Diagonal lines nGap pixels apart across the rectangle, clipped to it.
    void HatchRect(const CRect& rect, int nGap, COLORREF cr);
    // One line of 8-bit text, vertically centred in the rectangle and centred (or, with
    // bCenter false, left-aligned); the letters are nHeight pixels tall unless the text is
    // too wide, when the font shrinks so that the whole text fits the width.
    // Router text is Windows-1252; what a person wrote in the settings file (labels) is UTF-8.
    void DrawFittedText(std::string_view text, const CRect& rect, int nHeight, COLORREF cr,
                        bool bBold, bool bCenter = true, ETextCode eCode = ETextCode::CP1252);

private:
    QPainter* m_pPainter;
    const QRegion* m_pDirty;
};

class CCanvasWnd {
public:
    CCanvasWnd();
    virtual ~CCanvasWnd();
    CCanvasWnd(const CCanvasWnd&) = delete;
    CCanvasWnd& operator=(const CCanvasWnd&) = delete;

    // Makes the window (not shown yet), nWidth x nHeight. With an owner the window belongs to
    // the owner's: it takes input while the owner runs modally, and goes when the owner goes.
    bool Create(const std::string& caption, CWnd* pOwner, int nWidth, int nHeight);
    void Destroy();
    // Shows the window on screen nScreen (0: the primary, n: the n-th from 1), full screen
    // (borderless, covering it) or as a normal window centred on it. A normal window may be
    // given its size (bounded by the screen) and the place of its frame's top-left corner.
    void Show(bool bFullScreen, int nScreen, bool bStayOnTop, const CPoint* pPosition = nullptr,
              const CSize* pSize = nullptr);
    void Hide();
    bool IsVisible() const;

    void InvalidateRect(const CRect& rect);
    void Invalidate();
    CRect GetClientRect() const;
    // A repeating tick delivered to OnTick; 0 stops it.
    void SetTick(int nMs);

    QWidget* GetWidget() const;
    // Paints handled so far (for figures and tests).
    std::int64_t PaintCount() const { return m_nPaints; }

protected:
    virtual void OnPaint(CCanvas& canvas) = 0;
    virtual void OnSize(int /*cx*/, int /*cy*/) {}
    virtual void OnTick() {}

private:
    friend class CCanvasWidget;
    void SchedulePaint();
    void FlushPending();
    void DeliverPaint(QPainter* pPainter, const QRegion& dirty);

    CCanvasWidget* m_pWidget = nullptr;
    std::unique_ptr<QRegion> m_pPending;
    std::int64_t m_nLastPaintMs = -1;
    std::int64_t m_nPaints = 0;
};

// Screens attached to the display (for checking a screen number from the settings).
int GetScreenCount();
