/*
 * Shows a top-level Qt widget that its owner paints through a small canvas, and limits how often
 * it repaints. Invalidated rectangles gather in m_pPending until SchedulePaint passes them to the
 * widget, at once or by a one-shot timer; the paint event then comes back through DeliverPaint to
 * OnPaint. Window and widget point at each other, and whichever goes first clears the other's
 * pointer, hence the null tests on both sides. Until Create has run, showing, ticking and
 * invalidating do nothing.
 */
#include "platform/canvas_wnd.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <chrono>

#include "image/router_text.h"
#include "platform/wnd.h"

namespace {

// Smallest letters the fitting goes down to: below it the text is cut, not shrunk further.
constexpr int MIN_TEXT_PX = 6;

QString FromCp1252(std::string_view text) {
    QString out;
    out.reserve(static_cast<qsizetype>(text.size()));
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        out += QChar(Cp1252ToUnicode(b));
    }
    return out;
}

QColor ToQColor(COLORREF cr) {
    return QColor(GetRValue(cr), GetGValue(cr), GetBValue(cr));
}

// Passes sizes, not edges: CRect's right and bottom lie just outside, while QRect's own are the
// last pixel inside.
QRect ToQRect(const CRect& r) {
    return QRect(r.left, r.top, r.Width(), r.Height());
}

// The steady clock keeps a change of the system time from stretching or cutting the paint
// interval; only differences between two values mean anything.
std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

// The widget behind a canvas window: it hands paints, sizes and ticks to its owner and
// only hides when the user closes it.
class CCanvasWidget : public QWidget {
public:
    CCanvasWidget(CCanvasWnd* pOwner, QWidget* pParent)
        : QWidget(pParent, Qt::Window), m_pOwner(pOwner) {
        // Every paint covers its whole region: nothing to erase first.
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_NoSystemBackground);
        m_paintTimer.setSingleShot(true);
        QObject::connect(&m_paintTimer, &QTimer::timeout, this, [this] {
            if (m_pOwner != nullptr) {
                m_pOwner->FlushPending();
            }
        });
        QObject::connect(&m_tickTimer, &QTimer::timeout, this, [this] {
            if (m_pOwner != nullptr) {
                m_pOwner->OnTick();
            }
        });
    }
    // The owner is still set here when the parent widget deletes its children first. After Destroy
    // it is already null, so a late deletion cannot wipe the pointer to a newer widget.
    ~CCanvasWidget() override {
        if (m_pOwner != nullptr) {
            m_pOwner->m_pWidget = nullptr;
        }
    }

    CCanvasWnd* m_pOwner;
    QTimer m_paintTimer;
    QTimer m_tickTimer;

protected:
    void paintEvent(QPaintEvent* e) override {
        QPainter painter(this);
        if (m_pOwner != nullptr) {
            m_pOwner->DeliverPaint(&painter, e->region());
        }
    }
    void resizeEvent(QResizeEvent*) override {
        if (m_pOwner != nullptr) {
            m_pOwner->OnSize(width(), height());
        }
    }
    void closeEvent(QCloseEvent* e) override {
        // Closing this window alone only hides it; it ends with its owner.
        e->ignore();
        hide();
    }
};

CCanvas::CCanvas(QPainter* pPainter, const QRegion* pDirty)
    : m_pPainter(pPainter), m_pDirty(pDirty) {}

// Lets a painter skip items outside the dirty region; without a region everything counts as dirty.
bool CCanvas::NeedsPaint(const CRect& rect) const {
    return m_pDirty == nullptr || m_pDirty->intersects(ToQRect(rect));
}

void CCanvas::FillRect(const CRect& rect, COLORREF cr) {
    if (!rect.IsRectEmpty()) {
        m_pPainter->fillRect(ToQRect(rect), ToQColor(cr));
    }
}

void CCanvas::FrameRect(const CRect& rect, int nWidth, COLORREF cr) {
    // At most half the shorter side, so opposite bands never overlap: a 10 by 5 rectangle with
    // nWidth 4 gets bands of 2. The side bands run between the top and bottom ones, so no corner
    // is filled twice.
    const int w = std::min(nWidth, std::min(rect.Width(), rect.Height()) / 2);
    FillRect(CRect{rect.left, rect.top, rect.right, rect.top + w}, cr);
    FillRect(CRect{rect.left, rect.bottom - w, rect.right, rect.bottom}, cr);
    FillRect(CRect{rect.left, rect.top + w, rect.left + w, rect.bottom - w}, cr);
    FillRect(CRect{rect.right - w, rect.top + w, rect.right, rect.bottom - w}, cr);
}

void CCanvas::HatchRect(const CRect& rect, int nGap, COLORREF cr) {
    // A gap of zero or less would keep the loop below from ending.
    if (rect.IsRectEmpty() || nGap <= 0) {
        return;
    }
    m_pPainter->save();
    m_pPainter->setClipRect(ToQRect(rect), Qt::IntersectClip);
    m_pPainter->setPen(QPen(ToQColor(cr), 1));
    const int h = rect.Height();
    // Each line falls to the left at 45 degrees, so the starts must run h past the right edge to
    // reach the bottom right corner. With a width of 100, a height of 20 and a gap of 10, the last
    // line goes from x 110 at the top to 90 at the bottom; the clip cuts what sticks out.
    for (int x = rect.left; x < rect.right + h; x += nGap) {
        m_pPainter->drawLine(x, rect.top, x - h, rect.bottom);
    }
    m_pPainter->restore();
}

// nHeight is the wanted letter size in pixels. Only the width is fitted to the rectangle; text
// that is too tall is clipped.
void CCanvas::DrawFittedText(std::string_view text, const CRect& rect, int nHeight, COLORREF cr,
                             bool bBold, bool bCenter, ETextCode eCode) {
    if (text.empty() || rect.IsRectEmpty() || nHeight <= 0) {
        return;
    }
    const QString qtext = eCode == ETextCode::UTF8
                              ? QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))
                              : FromCp1252(text);
    QFont font = QApplication::font();
    font.setBold(bBold);
    int px = std::max(MIN_TEXT_PX, nHeight);
    font.setPixelSize(px);
    // Shrink by the width's share, then step down while rounding still leaves it too wide.
    int width = QFontMetrics(font).horizontalAdvance(qtext);
    if (width > rect.Width()) {
        // For example, 40 px text that is 300 wide in a 200 wide rectangle drops to 26 px. The
        // loop then takes off at most four more pixels and never goes below the minimum.
        px = std::max(MIN_TEXT_PX, px * rect.Width() / width);
        font.setPixelSize(px);
        for (int i = 0; i < 4 && px > MIN_TEXT_PX; ++i) {
            width = QFontMetrics(font).horizontalAdvance(qtext);
            if (width <= rect.Width()) {
                break;
            }
            font.setPixelSize(--px);
        }
    }
    m_pPainter->save();
    m_pPainter->setClipRect(ToQRect(rect), Qt::IntersectClip);
    m_pPainter->setFont(font);
    m_pPainter->setPen(ToQColor(cr));
    const int align =
        Qt::AlignVCenter | Qt::TextSingleLine | (bCenter ? Qt::AlignHCenter : Qt::AlignLeft);
    m_pPainter->drawText(ToQRect(rect), align, qtext);
    m_pPainter->restore();
}

CCanvasWnd::CCanvasWnd() : m_pPending(std::make_unique<QRegion>()) {}

CCanvasWnd::~CCanvasWnd() {
    Destroy();
}

bool CCanvasWnd::Create(const std::string& caption, CWnd* pOwner, int nWidth, int nHeight) {
    // A second Create replaces the first window. The new widget stays hidden until Show.
    Destroy();
    QWidget* pParent = pOwner != nullptr ? pOwner->GetWidget() : nullptr;
    m_pWidget = new CCanvasWidget(this, pParent);
    m_pWidget->setWindowTitle(QString::fromLocal8Bit(caption.c_str()));
    m_pWidget->resize(nWidth, nHeight);
    return true;
}

void CCanvasWnd::Destroy() {
    if (m_pWidget != nullptr) {
        CCanvasWidget* pWidget = m_pWidget;
        // Cut the link first, so that nothing the widget does while hiding or being deleted
        // reaches the owner. Deletion is left to the event loop because this may run inside one of
        // the widget's own callbacks, such as OnTick.
        pWidget->m_pOwner = nullptr;
        m_pWidget = nullptr;
        pWidget->m_paintTimer.stop();
        pWidget->m_tickTimer.stop();
        pWidget->hide();
        pWidget->deleteLater();
    }
    *m_pPending = QRegion();
}

// nScreen counts from 1; a number out of range means the primary screen.
void CCanvasWnd::Show(bool bFullScreen, int nScreen, bool bStayOnTop, const CPoint* pPosition,
                      const CSize* pSize) {
    if (m_pWidget == nullptr) {
        return;
    }
    const QList<QScreen*> screens = QGuiApplication::screens();
    QScreen* pScreen = QGuiApplication::primaryScreen();
    if (nScreen >= 1 && nScreen <= screens.size()) {
        pScreen = screens[nScreen - 1];
    }
    // Changing a window flag makes Qt hide the window, so the show calls at the end are needed
    // even if it was visible.
    m_pWidget->setWindowFlag(Qt::WindowStaysOnTopHint, bStayOnTop);
    if (!bFullScreen && pPosition != nullptr) {
        // A place of its own: the screen is the one it lies on.
        if (QScreen* pAt = QGuiApplication::screenAt(QPoint(pPosition->x, pPosition->y))) {
            pScreen = pAt;
        }
    }
    if (pScreen != nullptr) {
        m_pWidget->setScreen(pScreen);
        const QRect area = bFullScreen ? pScreen->geometry() : pScreen->availableGeometry();
        const QSize wish = pSize != nullptr ? QSize(pSize->cx, pSize->cy) : m_pWidget->size();
        const QSize size = bFullScreen ? area.size() : wish.boundedTo(area.size());
        if (!bFullScreen && pPosition != nullptr) {
            m_pWidget->resize(size);
            m_pWidget->move(pPosition->x, pPosition->y);
        } else {
            // Centres the window: 800 by 600 in a 1920 by 1080 area is offset by 560 and 240. Full
            // screen has the area's own size, so its offset is zero.
            m_pWidget->setGeometry(
                QRect(area.topLeft() + QPoint((area.width() - size.width()) / 2,
                                              (area.height() - size.height()) / 2),
                      size));
        }
    }
    if (bFullScreen) {
        m_pWidget->showFullScreen();
    } else {
        m_pWidget->show();
    }
}

void CCanvasWnd::Hide() {
    if (m_pWidget != nullptr) {
        m_pWidget->hide();
    }
}

bool CCanvasWnd::IsVisible() const {
    return m_pWidget != nullptr && m_pWidget->isVisible();
}

void CCanvasWnd::InvalidateRect(const CRect& rect) {
    if (m_pWidget == nullptr || rect.IsRectEmpty()) {
        return;
    }
    *m_pPending += ToQRect(rect);
    SchedulePaint();
}

void CCanvasWnd::Invalidate() {
    if (m_pWidget != nullptr) {
        InvalidateRect(GetClientRect());
    }
}

CRect CCanvasWnd::GetClientRect() const {
    if (m_pWidget == nullptr) {
        return CRect{};
    }
    return CRect{0, 0, m_pWidget->width(), m_pWidget->height()};
}

void CCanvasWnd::SetTick(int nMs) {
    if (m_pWidget == nullptr) {
        return;
    }
    // A timer already running at this interval is left alone, so repeated calls do not keep
    // putting off the next tick.
    if (nMs <= 0) {
        m_pWidget->m_tickTimer.stop();
    } else if (!m_pWidget->m_tickTimer.isActive() || m_pWidget->m_tickTimer.interval() != nMs) {
        m_pWidget->m_tickTimer.start(nMs);
    }
}

QWidget* CCanvasWnd::GetWidget() const {
    return m_pWidget;
}

// The caller must have checked that the widget exists.
void CCanvasWnd::SchedulePaint() {
    if (m_pWidget->m_paintTimer.isActive()) {
        return; // the pending region goes out when the interval has passed
    }
    // The interval counts from the last delivered paint, including those Qt asked for itself. If
    // it were 40 ms and 15 had passed, the timer would wait 25. A negative last time paints at
    // once.
    const std::int64_t since = NowMs() - m_nLastPaintMs;
    if (m_nLastPaintMs < 0 || since >= CANVAS_FRAME_INTERVAL_MS) {
        FlushPending();
    } else {
        m_pWidget->m_paintTimer.start(static_cast<int>(CANVAS_FRAME_INTERVAL_MS - since));
    }
}

void CCanvasWnd::FlushPending() {
    if (m_pWidget != nullptr && !m_pPending->isEmpty()) {
        // Only queues a paint event; Qt merges several updates made before it arrives.
        m_pWidget->update(*m_pPending);
    }
    *m_pPending = QRegion();
}

void CCanvasWnd::DeliverPaint(QPainter* pPainter, const QRegion& dirty) {
    // Stamped before OnPaint, so a slow paint uses up part of its own interval.
    m_nLastPaintMs = NowMs();
    ++m_nPaints;
    // The canvas only borrows the painter and region, so OnPaint must not keep it.
    CCanvas canvas(pPainter, &dirty);
    OnPaint(canvas);
}

int GetScreenCount() {
    return static_cast<int>(QGuiApplication::screens().size());
}
