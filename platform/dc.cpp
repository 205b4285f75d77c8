/*
 * Carries out classic device-context drawing with QPainter, along with the fonts, bitmaps, regions
 * and system colours it needs. A context can draw only while it holds a painter: BeginOn starts
 * one on a widget or on the image of the selected bitmap, and End finishes it; without one the
 * drawing calls return at once. A selected bitmap and its context point at each other, and both
 * pointers have to change together, with the painter ended before the image goes. Fonts and clip
 * regions are copied on selection, and the clip is put back on each new painter.
 */
#include "platform/dc.h"

#include <QFont>
#include <QFontInfo>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QRegion>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/codepage.h"
#include "platform/wnd.h"

namespace {

QColor ToQColor(COLORREF cr) {
    return QColor(GetRValue(cr), GetGValue(cr), GetBValue(cr));
}

COLORREF FromQColor(const QColor& c) {
    return RGB(c.red(), c.green(), c.blue());
}

QRect ToQRect(const CRect& r) {
    // Right and bottom are exclusive in CRect, so the size is passed instead of the corner: left 0
    // and right 10 cover ten pixels.
    return QRect(r.left, r.top, r.Width(), r.Height());
}

// Limits a requested pixel height so that an absurd description cannot make Qt build glyphs
// of millions of pixels.
constexpr long long kMaxFontPixels = 4096;

// Pixel size (em height) whose cell, ascent + descent, is as tall as it can be without
// exceeding the requested cell height.
int PixelSizeForCell(QFont font, int nCell) {
    constexpr int kProbe = 256;
    // Measuring at a large size makes rounding in the font's metrics matter little to the ratio.
    font.setPixelSize(kProbe);
    const QFontMetricsF probe(font);
    const double cellPerPixel = (probe.ascent() + probe.descent()) / kProbe;
    // A first estimate: with a cell 1.25 times the pixel size, a requested cell of 20 starts at
    // 16. The floor of 0.1 guards the division against a font that reports no height.
    int nPixels = std::max(1, static_cast<int>(std::lround(nCell / std::max(cellPerPixel, 0.1))));
    // Whole-pixel metrics can round up past the request, so step down until the cell fits; if
    // nothing fits, the result is 1.
    for (; nPixels > 1; --nPixels) {
        font.setPixelSize(nPixels);
        const QFontMetrics fm(font);
        if (fm.ascent() + fm.descent() <= nCell) {
            break;
        }
    }
    return nPixels;
}

// A window's font lives beside its widget, as a child object, so that the pointer handed out
// stays valid exactly as long as the window.
class CWindowFontHolder : public QObject {
public:
    CFont m_font;
};
// Object name under which GetWindowFont finds the holder again.
const char* const kWindowFontName = "tavrinWindowFont";

} // namespace

// ---------------------------------------------------------------------------------------------
// System colours and metrics

COLORREF GetSysColor(int nIndex) {
    // The palette is read on every call, so a change of the application's colours shows the next
    // time a control paints.
    const QPalette pal = QGuiApplication::palette();
    switch (nIndex) {
    case COLOR_WINDOW:
        return FromQColor(pal.color(QPalette::Active, QPalette::Base));
    case COLOR_WINDOWTEXT:
        return FromQColor(pal.color(QPalette::Active, QPalette::WindowText));
    case COLOR_HIGHLIGHT:
        return FromQColor(pal.color(QPalette::Active, QPalette::Highlight));
    case COLOR_HIGHLIGHTTEXT:
        return FromQColor(pal.color(QPalette::Active, QPalette::HighlightedText));
    case COLOR_BTNFACE:
        return FromQColor(pal.color(QPalette::Active, QPalette::Button));
    case COLOR_3DSHADOW:
        return FromQColor(pal.color(QPalette::Active, QPalette::Dark));
    case COLOR_BTNTEXT:
        return FromQColor(pal.color(QPalette::Active, QPalette::ButtonText));
    case COLOR_3DHILIGHT:
        return FromQColor(pal.color(QPalette::Active, QPalette::Light));
    case COLOR_3DDKSHADOW:
        return FromQColor(pal.color(QPalette::Active, QPalette::Shadow));
    case COLOR_3DLIGHT:
        return FromQColor(pal.color(QPalette::Active, QPalette::Midlight));
    default:
        // An unknown index gives black, which a caller cannot tell from a real colour.
        return 0;
    }
}

int GetSystemMetrics(int nIndex) {
    switch (nIndex) {
    case SM_CXEDGE:
    case SM_CYEDGE:
        return 2;
    case SM_CXICON:
    case SM_CYICON:
        return 32;
    case SM_CXSMICON:
    case SM_CYSMICON:
        return 16;
    default:
        return 0;
    }
}

// ---------------------------------------------------------------------------------------------
// Fonts

CFont::CFont() = default;
CFont::~CFont() = default;

// A negative height is the character height: Qt's pixel size is the em height, which is the
// cell (ascent + descent) without the internal leading, so it is taken as it stands. A
// positive height is the cell height: the largest pixel size whose cell fits it.
BOOL CFont::CreateFontIndirect(const LOGFONT* pLogFont) {
    if (pLogFont == nullptr) {
        return FALSE;
    }
    const QFont appFont = QGuiApplication::font();
    // The name may fill the whole array without a terminator, so the search for its end is
    // bounded.
    const std::size_t faceLength = strnlen(pLogFont->lfFaceName, LF_FACESIZE);
    // Starting from the application's font means that an empty face name keeps its family and a
    // height of 0 keeps its size.
    QFont font(appFont);
    if (faceLength > 0) {
        font.setFamily(QString::fromLocal8Bit(pLogFont->lfFaceName, faceLength));
    }
    const long long height = pLogFont->lfHeight;
    if (height < 0) {
        // A height of -16 gives 16 pixels, and -10000 is held at 4096.
        font.setPixelSize(static_cast<int>(std::min(-height, kMaxFontPixels)));
    } else if (height > 0) {
        font.setPixelSize(
            PixelSizeForCell(font, static_cast<int>(std::min(height, kMaxFontPixels))));
    }
    const LONG weight = pLogFont->lfWeight == FW_DONTCARE ? FW_NORMAL : pLogFont->lfWeight;
    font.setWeight(static_cast<QFont::Weight>(std::clamp<LONG>(weight, 1, 1000)));
    font.setItalic(pLogFont->lfItalic != 0);
    font.setUnderline(pLogFont->lfUnderline != 0);
    font.setStrikeOut(pLogFont->lfStrikeOut != 0);
    if (pLogFont->lfQuality == NONANTIALIASED_QUALITY) {
        font.setStyleStrategy(QFont::NoAntialias);
    }
    m_pFont = std::make_unique<QFont>(font);
    // The description is kept as requested, so GetLogFont returns the original height and weight
    // even where the font itself was limited. Only the end of the face name is forced to a
    // terminator.
    m_pLogFont = std::make_unique<LOGFONT>(*pLogFont);
    m_pLogFont->lfFaceName[LF_FACESIZE - 1] = '\0';
    return TRUE;
}

void CFont::SetFromQFont(const QFont& font) {
    m_pFont = std::make_unique<QFont>(font);
    LOGFONT lf{};
    // A font whose size was set in points reports -1 here, so the pixel size actually resolved is
    // asked for instead.
    const int pixels = font.pixelSize() > 0 ? font.pixelSize() : QFontInfo(font).pixelSize();
    // Negative marks it as a character height, so feeding this description to CreateFontIndirect
    // gives the same pixel size, up to its limit.
    lf.lfHeight = -pixels;
    lf.lfWeight = static_cast<LONG>(font.weight());
    lf.lfItalic = font.italic() ? 1 : 0;
    lf.lfUnderline = font.underline() ? 1 : 0;
    lf.lfStrikeOut = font.strikeOut() ? 1 : 0;
    lf.lfCharSet = DEFAULT_CHARSET;
    const QByteArray face = font.family().toLocal8Bit();
    // A longer family name is cut to leave room for the terminator.
    const std::size_t n = std::min<std::size_t>(face.size(), LF_FACESIZE - 1);
    std::memcpy(lf.lfFaceName, face.constData(), n);
    lf.lfFaceName[n] = '\0';
    m_pLogFont = std::make_unique<LOGFONT>(lf);
}

BOOL CFont::DeleteObject() {
    // The font and its description are dropped together; the result is TRUE only if there was a
    // font.
    const BOOL had = m_pFont != nullptr ? TRUE : FALSE;
    m_pFont.reset();
    m_pLogFont.reset();
    return had;
}

int CFont::GetLogFont(LOGFONT* pLogFont) const {
    if (m_pLogFont == nullptr || pLogFont == nullptr) {
        return 0;
    }
    *pLogFont = *m_pLogFont;
    return static_cast<int>(sizeof(LOGFONT));
}

HGDIOBJ GetStockObject(int nObject) {
    if (nObject != DEFAULT_GUI_FONT) {
        return nullptr;
    }
    // Never deleted: fonts must not outlive the application's font database at exit.
    static CFont* const s_pGuiFont = new CFont;
    // Refreshed at each request so that it follows the application's font. The object is shared,
    // so a pointer obtained earlier sees the new font as well.
    s_pGuiFont->SetFromQFont(QGuiApplication::font());
    return s_pGuiFont;
}

int GetObject(HGDIOBJ hObject, int cb, void* pv) {
    // Only fonts can be described; a null handle or another kind of object fails the cast and
    // gives 0, as does a buffer smaller than a whole LOGFONT.
    auto* font = dynamic_cast<CFont*>(hObject);
    if (font == nullptr || pv == nullptr || cb < static_cast<int>(sizeof(LOGFONT))) {
        return 0;
    }
    return font->GetLogFont(static_cast<LOGFONT*>(pv));
}

CFont* GetWindowFont(CWnd* pWnd) {
    QWidget* widget = pWnd != nullptr ? pWnd->GetWidget() : nullptr;
    if (widget == nullptr) {
        return nullptr;
    }
    // The holder class has no Qt meta-object of its own, so it is looked up as a plain QObject by
    // name and then cast. Searching direct children only keeps the font holder of a nested child
    // widget from being found.
    auto* holder = dynamic_cast<CWindowFontHolder*>(
        widget->findChild<QObject*>(kWindowFontName, Qt::FindDirectChildrenOnly));
    if (holder == nullptr) {
        holder = new CWindowFontHolder;
        holder->setObjectName(kWindowFontName);
        // From here the widget owns the holder and deletes it, so callers must not delete the font
        // they receive.
        holder->setParent(widget);
    }
    // Later calls update the same CFont, so the pointer stays the same while its contents follow
    // the widget's font.
    holder->m_font.SetFromQFont(widget->font());
    return &holder->m_font;
}

BOOL SaveWindowImage(CWnd* pWnd, const std::string& path, int nZoom) {
    QWidget* widget = pWnd != nullptr ? pWnd->GetWidget() : nullptr;
    if (widget == nullptr || nZoom < 1) {
        return FALSE;
    }
    QImage image = widget->grab().toImage();
    if (nZoom > 1) {
        // The fast transformation repeats pixels without smoothing: at a zoom of 3 each pixel
        // becomes a sharp 3 by 3 block.
        image = image.scaled(image.size() * nZoom, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    }
    return image.save(QString::fromLocal8Bit(path.c_str()), "PNG") ? TRUE : FALSE;
}

// ---------------------------------------------------------------------------------------------
// Bitmaps and regions

CBitmap::CBitmap() = default;

CBitmap::~CBitmap() {
    DeleteObject();
}

BOOL CBitmap::CreateCompatibleBitmap(CDC*, int nWidth, int nHeight) {
    // The old image goes first, so if the new one cannot be allocated the bitmap is left empty.
    // The context argument is not used, as the pixel format is fixed.
    DeleteObject();
    // A zero-sized request still gives a one-pixel bitmap, so that a context can draw on it.
    auto image = std::make_unique<QImage>(std::max(nWidth, 1), std::max(nHeight, 1),
                                          QImage::Format_ARGB32_Premultiplied);
    if (image->isNull()) {
        return FALSE;
    }
    image->setDevicePixelRatio(1.0);
    // A new QImage has uninitialised pixels, so it is filled before anyone can read it.
    image->fill(Qt::black);
    m_pImage = std::move(image);
    return TRUE;
}

BOOL CBitmap::DeleteObject() {
    // A bitmap deleted while selected leaves its context with the stock bitmap, never with a
    // dangling image.
    if (m_pSelectedIn != nullptr) {
        // This also ends the context's painter, which must happen while the image still exists, so
        // it comes before the reset below.
        m_pSelectedIn->ReleaseBitmap();
    }
    const BOOL had = m_pImage != nullptr ? TRUE : FALSE;
    m_pImage.reset();
    return had;
}

CRgn::CRgn() = default;
CRgn::~CRgn() = default;

BOOL CRgn::CreateRectRgn(int x1, int y1, int x2, int y2) {
    // The corners may come in any order: (10, 10, 0, 0) gives the same 10 by 10 region as (0, 0,
    // 10, 10).
    const CRect rect{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
    m_pRegion = std::make_unique<QRegion>(ToQRect(rect));
    return TRUE;
}

BOOL CRgn::CreateRectRgnIndirect(const CRect* pRect) {
    if (pRect == nullptr) {
        return FALSE;
    }
    return CreateRectRgn(pRect->left, pRect->top, pRect->right, pRect->bottom);
}

BOOL CRgn::DeleteObject() {
    const BOOL had = m_pRegion != nullptr ? TRUE : FALSE;
    m_pRegion.reset();
    return had;
}

// ---------------------------------------------------------------------------------------------
// Contexts

CDC::CDC()
    : m_pDefaultFont(std::make_unique<CFont>()),
      m_pDrawFont(std::make_unique<QFont>(QGuiApplication::font())) {
    // A font is selected from the start, so the first SelectObject returns one that the caller can
    // select again to restore the context.
    m_pDefaultFont->SetFromQFont(*m_pDrawFont);
    m_pFont = m_pDefaultFont.get();
}

CDC::~CDC() {
    DeleteDC();
}

BOOL CDC::CreateCompatibleDC(CDC*) {
    DeleteDC();
    // Must be set before SelectObject, which refuses bitmaps for a context that is not a memory
    // context.
    m_bMemory = true;
    m_pStockBitmap = std::make_unique<CBitmap>();
    // The one-pixel stock bitmap gives the context something to draw on until the caller selects a
    // bitmap, and again after that bitmap is released.
    m_pStockBitmap->CreateCompatibleBitmap(nullptr, 1, 1);
    SelectObject(m_pStockBitmap.get());
    return TRUE;
}

BOOL CDC::DeleteDC() {
    // The link is cut first, so that destroying the stock bitmap below does not call back into
    // this context. A caller's bitmap survives with its image and can be selected elsewhere.
    if (m_pBitmap != nullptr) {
        m_pBitmap->m_pSelectedIn = nullptr;
        m_pBitmap = nullptr;
    }
    End();
    m_pStockBitmap.reset();
    m_bMemory = false;
    return TRUE;
}

void CDC::BeginOn(QPaintDevice* pDevice) {
    // The old painter is finished even when there is no new device, so a failed start leaves the
    // context without a painter and not drawing on the previous target.
    End();
    if (pDevice == nullptr) {
        return;
    }
    auto painter = std::make_unique<QPainter>();
    if (!painter->begin(pDevice)) {
        return;
    }
    m_pPainter = std::move(painter);
    // A new painter starts unclipped, while the selected clip belongs to the context and outlives
    // any one painter.
    ApplyClip();
}

void CDC::End() {
    if (m_pPainter != nullptr) {
        m_pPainter->end();
        m_pPainter.reset();
    }
}

QPainter* CDC::Painter() const {
    return m_pPainter.get();
}

const QImage* CDC::SourceImage() const {
    return m_pBitmap != nullptr ? m_pBitmap->GetImage() : nullptr;
}

void CDC::ReleaseBitmap() {
    if (m_pBitmap == nullptr) {
        return;
    }
    // Both pointers are cleared before the stock bitmap is selected, so SelectObject sees no
    // previous bitmap and does not touch the one being released.
    m_pBitmap->m_pSelectedIn = nullptr;
    m_pBitmap = nullptr;
    End();
    if (m_pStockBitmap != nullptr) {
        SelectObject(m_pStockBitmap.get());
    }
}

CBitmap* CDC::SelectObject(CBitmap* pBitmap) {
    // A refusal returns null and leaves the current selection as it was.
    if (!m_bMemory || pBitmap == nullptr || pBitmap->m_pImage == nullptr) {
        return nullptr;
    }
    CBitmap* previous = m_pBitmap;
    // Selecting the same bitmap again keeps the running painter and its state.
    if (pBitmap == previous) {
        return previous;
    }
    // A bitmap is drawn by one context at a time.
    if (pBitmap->m_pSelectedIn != nullptr) {
        // The other context falls back to its stock bitmap, so two painters are never open on this
        // image through the selection.
        pBitmap->m_pSelectedIn->ReleaseBitmap();
    }
    End();
    if (previous != nullptr) {
        previous->m_pSelectedIn = nullptr;
    }
    m_pBitmap = pBitmap;
    pBitmap->m_pSelectedIn = this;
    BeginOn(pBitmap->m_pImage.get());
    return previous;
}

CFont* CDC::SelectObject(CFont* pFont) {
    // A font object without a font, either not yet created or already deleted, is refused and the
    // current font stays.
    if (pFont == nullptr || pFont->GetQFont() == nullptr) {
        return nullptr;
    }
    CFont* previous = m_pFont;
    m_pFont = pFont;
    // A copy: the font object may be deleted while the context still draws.
    *m_pDrawFont = *pFont->GetQFont();
    return previous;
}

int CDC::SelectClipRgn(CRgn* pRgn) {
    // A null region, or one that was deleted, removes the clip, and drawing then reaches the whole
    // device.
    if (pRgn == nullptr || pRgn->GetQRegion() == nullptr) {
        m_pClip.reset();
    } else {
        // A copy, so the caller may change or delete the region afterwards without affecting the
        // clip.
        m_pClip = std::make_unique<QRegion>(*pRgn->GetQRegion());
    }
    ApplyClip();
    if (m_pClip == nullptr) {
        return SIMPLEREGION;
    }
    if (m_pClip->isEmpty()) {
        // With an empty region nothing is drawn, unlike with no region at all, which is reported
        // as SIMPLEREGION.
        return NULLREGION;
    }
    return m_pClip->rectCount() > 1 ? COMPLEXREGION : SIMPLEREGION;
}

void CDC::ApplyClip() {
    if (m_pPainter == nullptr) {
        return;
    }
    if (m_pClip != nullptr) {
        m_pPainter->setClipRegion(*m_pClip);
    } else {
        m_pPainter->setClipping(false);
    }
}

COLORREF CDC::SetTextColor(COLORREF cr) {
    // The former colour is returned so that the caller can restore it when done.
    return std::exchange(m_crText, cr);
}

COLORREF CDC::SetBkColor(COLORREF cr) {
    return std::exchange(m_crBk, cr);
}

int CDC::SetBkMode(int nMode) {
    if (nMode != TRANSPARENT && nMode != OPAQUE) {
        // An unknown mode changes nothing, and 0 tells the caller so.
        return 0;
    }
    return std::exchange(m_nBkMode, nMode);
}

void CDC::FillSolidRect(const CRect& rect, COLORREF cr) {
    if (m_pPainter == nullptr || rect.IsRectEmpty()) {
        return;
    }
    m_pPainter->fillRect(ToQRect(rect), ToQColor(cr));
}

void CDC::FillSolidRect(int x, int y, int cx, int cy, COLORREF cr) {
    FillSolidRect(CRect{x, y, x + cx, y + cy}, cr);
}

BOOL CDC::DrawEdge(CRect* pRect, UINT nEdge, UINT nFlags) {
    if (pRect == nullptr) {
        return FALSE;
    }
    struct Ring {
        bool drawn;
        int topLeft;
        int bottomRight;
    };
    // The outer ring comes first, then the inner one, each a pixel wide with one colour for top
    // and left and another for bottom and right. If both raised and sunken are given for a ring,
    // raised wins.
    const Ring rings[2] = {
        {(nEdge & (BDR_RAISEDOUTER | BDR_SUNKENOUTER)) != 0,
         (nEdge & BDR_RAISEDOUTER) ? COLOR_3DLIGHT : COLOR_3DSHADOW,
         (nEdge & BDR_RAISEDOUTER) ? COLOR_3DDKSHADOW : COLOR_3DHILIGHT},
        {(nEdge & (BDR_RAISEDINNER | BDR_SUNKENINNER)) != 0,
         (nEdge & BDR_RAISEDINNER) ? COLOR_3DHILIGHT : COLOR_3DDKSHADOW,
         (nEdge & BDR_RAISEDINNER) ? COLOR_3DSHADOW : COLOR_3DLIGHT},
    };
    CRect r = *pRect;
    for (const Ring& ring : rings) {
        // A ring that is not asked for takes no space, so an inner ring alone is drawn on the
        // outermost pixels.
        if (!ring.drawn || r.IsRectEmpty()) {
            continue;
        }
        const COLORREF tl = GetSysColor(ring.topLeft);
        const COLORREF br = GetSysColor(ring.bottomRight);
        const int w = r.Width();
        const int h = r.Height();
        // Top and left first; bottom and right then cover the two corners they share.
        if (nFlags & BF_TOP) {
            FillSolidRect(r.left, r.top, w - 1, 1, tl);
        }
        if (nFlags & BF_LEFT) {
            FillSolidRect(r.left, r.top, 1, h - 1, tl);
        }
        if (nFlags & BF_BOTTOM) {
            FillSolidRect(r.left, r.bottom - 1, w, 1, br);
        }
        if (nFlags & BF_RIGHT) {
            FillSolidRect(r.right - 1, r.top, 1, h, br);
        }
        // Only the sides that were drawn move inwards. With both rings and all four sides, a 20 by
        // 20 rectangle shrinks to 18 by 18 and then to 16 by 16, which is what BF_MIDDLE fills and
        // BF_ADJUST hands back.
        r.left += (nFlags & BF_LEFT) ? 1 : 0;
        r.top += (nFlags & BF_TOP) ? 1 : 0;
        r.right -= (nFlags & BF_RIGHT) ? 1 : 0;
        r.bottom -= (nFlags & BF_BOTTOM) ? 1 : 0;
    }
    if (nFlags & BF_MIDDLE) {
        FillSolidRect(r, GetSysColor(COLOR_BTNFACE));
    }
    if (nFlags & BF_ADJUST) {
        *pRect = r;
    }
    return TRUE;
}

namespace {

// The text as shown: a '&' is dropped and marks the next character for underlining, "&&"
// shows one '&', and a '&' at the very end shows nothing.
struct PrefixedText {
    QString shown;
    std::vector<int> underlined; // indices into shown
};

// For example, "&Save && E&xit" is shown as "Save & Exit" with the characters at 0 and 8
// underlined. Without prefix handling the text passes through unchanged.
PrefixedText ParsePrefixes(const QString& text, bool bPrefix) {
    PrefixedText result;
    if (!bPrefix) {
        result.shown = text;
        return result;
    }
    result.shown.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != QLatin1Char('&')) {
            result.shown.append(text[i]);
            continue;
        }
        // Moves on to the marked character, so the second '&' of a pair is not taken as a new
        // marker.
        if (++i >= text.size()) {
            break;
        }
        if (text[i] != QLatin1Char('&')) {
            // The length before appending is the index the character is about to get in the shown
            // text, which is shorter than the source by the dropped markers.
            result.underlined.push_back(static_cast<int>(result.shown.size()));
        }
        result.shown.append(text[i]);
    }
    return result;
}

} // namespace

int CDC::DrawText(const std::string& text, CRect* pRect, UINT nFormat) {
    if (m_pPainter == nullptr || pRect == nullptr) {
        return 0;
    }
    // Prefixes are resolved before measuring, so dropped '&' characters take up no width.
    const PrefixedText parsed = ParsePrefixes(DecodeAnsi(text), (nFormat & DT_NOPREFIX) == 0);
    QPainter& p = *m_pPainter;
    p.save();
    p.setFont(*m_pDrawFont);
    const QFontMetrics fm = p.fontMetrics();
    const int textWidth = fm.horizontalAdvance(parsed.shown);
    const int textHeight = fm.ascent() + fm.descent();
    // Measures only: left and top stay, right and bottom are moved to fit the text, and nothing is
    // drawn.
    if (nFormat & DT_CALCRECT) {
        pRect->right = pRect->left + textWidth;
        pRect->bottom = pRect->top + textHeight;
        p.restore();
        return textHeight;
    }
    const CRect& r = *pRect;

    // Integer halves as the classic layout takes them; a text wider than the rectangle gets a
    // negative offset and so overhangs both sides equally.
    int x = r.left;
    if (nFormat & DT_CENTER) {
        // In a width of 100, a text 130 wide starts 15 pixels left of the rectangle and ends 15
        // pixels right of it.
        x = r.left + (r.Width() - textWidth) / 2;
    } else if (nFormat & DT_RIGHT) {
        x = r.right - textWidth;
    }
    int y = r.top;
    // Vertical placement counts only together with DT_SINGLELINE; otherwise the text starts at the
    // top.
    if ((nFormat & DT_SINGLELINE) && (nFormat & DT_VCENTER)) {
        y = r.top + (r.Height() - textHeight) / 2;
    } else if ((nFormat & DT_SINGLELINE) && (nFormat & DT_BOTTOM)) {
        y = r.bottom - textHeight;
    }

    if ((nFormat & DT_NOCLIP) == 0) {
        // Setting a clip replaces the painter's current one, so the context's own clip is
        // intersected in here; the restore at the end brings it back.
        QRegion clip(ToQRect(r));
        if (m_pClip != nullptr) {
            clip &= *m_pClip;
        }
        p.setClipRegion(clip);
    }
    if (m_nBkMode == OPAQUE) {
        // Covers only the cell of the text, so the rest of the rectangle keeps what was there.
        p.fillRect(QRect(x, y, textWidth, textHeight), ToQColor(m_crBk));
    }
    const QColor color = ToQColor(m_crText);
    p.setPen(color);
    // Qt places text by its baseline, while y is the top of the cell.
    const int baseline = y + fm.ascent();
    p.drawText(QPoint(x, baseline), parsed.shown);
    // The underline lies below the baseline, never across the letters.
    const int lineHeight = std::max(1, fm.lineWidth());
    const int lineTop = std::max(baseline, baseline + fm.underlinePos() - lineHeight / 2);
    for (int index : parsed.underlined) {
        // The ends are measured as widths of the text up to and through the character, so the line
        // follows the spacing of the text as laid out.
        const int x0 = x + fm.horizontalAdvance(parsed.shown.left(index));
        const int x1 = x + fm.horizontalAdvance(parsed.shown.left(index + 1));
        p.fillRect(QRect(x0, lineTop, x1 - x0, lineHeight), color);
    }
    p.restore();
    return textHeight;
}

BOOL CDC::BitBlt(int x, int y, int nWidth, int nHeight, CDC* pSrcDC, int xSrc, int ySrc,
                 DWORD dwRop) {
    // Only a context with a selected bitmap can be a source; one opened on a widget has no image
    // to read, and the copy returns FALSE.
    const QImage* source = pSrcDC != nullptr ? pSrcDC->SourceImage() : nullptr;
    if (m_pPainter == nullptr || source == nullptr || dwRop != SRCCOPY) {
        return FALSE;
    }
    if (nWidth <= 0 || nHeight <= 0) {
        return TRUE;
    }
    QPainter& p = *m_pPainter;
    p.save();
    // Source pixels replace the destination, transparency included, instead of being blended over
    // it.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(QPoint(x, y), *source, QRect(xSrc, ySrc, nWidth, nHeight));
    p.restore();
    return TRUE;
}

void CDC::FillHatchRect(const CRect& rect, COLORREF cr, int nPeriod, int nWidth) {
    if (m_pPainter == nullptr || rect.IsRectEmpty() || nPeriod <= 0 || nWidth <= 0) {
        return;
    }
    QPainter& p = *m_pPainter;
    p.save();
    QRegion clip(ToQRect(rect));
    if (m_pClip != nullptr) {
        clip &= *m_pClip;
    }
    p.setClipRegion(clip);
    // An outline would make each stripe wider than nWidth.
    p.setPen(Qt::NoPen);
    p.setBrush(ToQColor(cr));
    // Each stripe is a parallelogram from the bottom edge to the top edge, leaning right by
    // the rectangle's height.
    const int h = rect.Height();
    // Starting the height's length to the left lets the leaning stripes reach the top-left corner.
    // For a rectangle from 0 to 100, 20 high, with a period of 10, x runs from -20 to 90, and the
    // first stripe rises from -20 at the bottom to 0 at the top. The clip cuts off what falls
    // outside.
    for (int x = rect.left - h; x < rect.right; x += nPeriod) {
        const QPointF stripe[4] = {QPointF(x, rect.bottom), QPointF(x + nWidth, rect.bottom),
                                   QPointF(x + nWidth + h, rect.top), QPointF(x + h, rect.top)};
        p.drawPolygon(stripe, 4);
    }
    p.restore();
}

CPaintDC::CPaintDC(CWnd* pWnd) {
    QWidget* widget = pWnd != nullptr ? pWnd->GetWidget() : nullptr;
    // Widgets only accept a painter inside their paint event.
    if (widget != nullptr && widget->testAttribute(Qt::WA_WState_InPaintEvent)) {
        BeginOn(widget);
    }
}

CPaintDC::~CPaintDC() {
    // Qt requires the painter to be finished before the paint event returns, so this object should
    // live no longer than the handler that made it.
    End();
}
