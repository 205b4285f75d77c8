// Drawing: device contexts over QPainter, memory bitmaps, fonts from a LOGFONT description,
// clip regions, system colours and metrics.
//
// A memory context draws into a 32-bit image at device pixel ratio 1; a paint context draws on
// a widget inside its paint event. Self-painting controls draw everything into a memory
// context and copy it to the paint context in one BitBlt, so a change never flickers.
#pragma once

#include <memory>
#include <string>

#include "platform/types.h"

class QFont;
class QImage;
class QPainter;
class QPaintDevice;
class QRegion;
class CWnd;
class CDC;

// Edge parts for DrawEdge: each ring is one pixel wide.
inline constexpr UINT BDR_RAISEDOUTER = 0x0001;
inline constexpr UINT BDR_SUNKENOUTER = 0x0002;
inline constexpr UINT BDR_RAISEDINNER = 0x0004;
inline constexpr UINT BDR_SUNKENINNER = 0x0008;
inline constexpr UINT EDGE_RAISED = BDR_RAISEDOUTER | BDR_RAISEDINNER;
inline constexpr UINT EDGE_SUNKEN = BDR_SUNKENOUTER | BDR_SUNKENINNER;
inline constexpr UINT EDGE_ETCHED = BDR_SUNKENOUTER | BDR_RAISEDINNER;
inline constexpr UINT EDGE_BUMP = BDR_RAISEDOUTER | BDR_SUNKENINNER;

// Sides and options for DrawEdge.
inline constexpr UINT BF_LEFT = 0x0001;
inline constexpr UINT BF_TOP = 0x0002;
inline constexpr UINT BF_RIGHT = 0x0004;
inline constexpr UINT BF_BOTTOM = 0x0008;
inline constexpr UINT BF_RECT = BF_LEFT | BF_TOP | BF_RIGHT | BF_BOTTOM;
inline constexpr UINT BF_MIDDLE = 0x0800; // also fill the middle with the button face
inline constexpr UINT BF_ADJUST = 0x2000; // shrink the rectangle by the drawn edge

// DrawText formats. Text is always laid out on one line.
inline constexpr UINT DT_TOP = 0x0000;
inline constexpr UINT DT_LEFT = 0x0000;
inline constexpr UINT DT_CENTER = 0x0001;
inline constexpr UINT DT_RIGHT = 0x0002;
inline constexpr UINT DT_VCENTER = 0x0004;
inline constexpr UINT DT_BOTTOM = 0x0008;
inline constexpr UINT DT_SINGLELINE = 0x0020;
inline constexpr UINT DT_NOCLIP = 0x0100;
inline constexpr UINT DT_CALCRECT = 0x0400; // measure only: the rectangle takes the text's size
inline constexpr UINT DT_NOPREFIX = 0x0800; // '&' is an ordinary character

// Background modes.
inline constexpr int TRANSPARENT = 1;
inline constexpr int OPAQUE = 2;

// Raster operation of BitBlt: the only one offered.
inline constexpr DWORD SRCCOPY = 0x00CC0020;

// Results of SelectClipRgn.
inline constexpr int NULLREGION = 1;
inline constexpr int SIMPLEREGION = 2;
inline constexpr int COMPLEXREGION = 3;

// Stock objects.
inline constexpr int DEFAULT_GUI_FONT = 17;

// System colours, read from the application palette at each call.
inline constexpr int COLOR_WINDOW = 5;         // Base
inline constexpr int COLOR_WINDOWTEXT = 8;     // WindowText
inline constexpr int COLOR_HIGHLIGHT = 13;     // Highlight
inline constexpr int COLOR_HIGHLIGHTTEXT = 14; // HighlightedText
inline constexpr int COLOR_BTNFACE = 15;       // Button
inline constexpr int COLOR_3DFACE = COLOR_BTNFACE;
inline constexpr int COLOR_3DSHADOW = 16; // Dark
inline constexpr int COLOR_BTNSHADOW = COLOR_3DSHADOW;
inline constexpr int COLOR_BTNTEXT = 18;   // ButtonText
inline constexpr int COLOR_3DHILIGHT = 20; // Light
inline constexpr int COLOR_3DHIGHLIGHT = COLOR_3DHILIGHT;
inline constexpr int COLOR_BTNHIGHLIGHT = COLOR_3DHILIGHT;
inline constexpr int COLOR_3DDKSHADOW = 21; // Shadow
inline constexpr int COLOR_3DLIGHT = 22;    // Midlight

// System metrics.
inline constexpr int SM_CXICON = 11;
inline constexpr int SM_CYICON = 12;
inline constexpr int SM_CXEDGE = 45;
inline constexpr int SM_CYEDGE = 46;
inline constexpr int SM_CXSMICON = 49;
inline constexpr int SM_CYSMICON = 50;

// Font description fields.
inline constexpr int LF_FACESIZE = 32;
inline constexpr LONG FW_DONTCARE = 0;
inline constexpr LONG FW_NORMAL = 400;
inline constexpr LONG FW_BOLD = 700;
inline constexpr BYTE ANSI_CHARSET = 0;
inline constexpr BYTE DEFAULT_CHARSET = 1;
inline constexpr BYTE OUT_DEFAULT_PRECIS = 0;
inline constexpr BYTE CLIP_DEFAULT_PRECIS = 0;
inline constexpr BYTE DEFAULT_QUALITY = 0;
inline constexpr BYTE NONANTIALIASED_QUALITY = 3;
inline constexpr BYTE ANTIALIASED_QUALITY = 4;
inline constexpr BYTE DEFAULT_PITCH = 0;
inline constexpr BYTE FF_DONTCARE = 0;

// A font description. lfHeight < 0 asks for that character height in pixels (the cell without
// its internal leading), lfHeight > 0 for that cell height, 0 for the default size. lfWidth,
// lfEscapement, lfOrientation, the precisions and the pitch are kept but do not change the
// font drawn: nothing in the display needs narrowed or rotated text.
struct LOGFONT {
    LONG lfHeight;
    LONG lfWidth;
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight; // 100-900, 0 = normal
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality; // NONANTIALIASED_QUALITY draws without anti-aliasing
    BYTE lfPitchAndFamily;
    char lfFaceName[LF_FACESIZE]; // zero-terminated
};

COLORREF GetSysColor(int nIndex);
int GetSystemMetrics(int nIndex);

class CGdiObject {
public:
    CGdiObject() = default;
    virtual ~CGdiObject() = default;
    CGdiObject(const CGdiObject&) = delete;
    CGdiObject& operator=(const CGdiObject&) = delete;
    virtual BOOL DeleteObject() = 0;
};

using HGDIOBJ = CGdiObject*;

class CFont : public CGdiObject {
public:
    CFont();
    ~CFont() override;
    // Makes the font from the description; a font made before is replaced.
    BOOL CreateFontIndirect(const LOGFONT* pLogFont);
    BOOL DeleteObject() override;
    bool IsEmpty() const { return m_pFont == nullptr; }
    // The description the font was made from (for a window's font: derived from it).
    int GetLogFont(LOGFONT* pLogFont) const;
    // The Qt font, or null while empty. For the platform layer.
    const QFont* GetQFont() const { return m_pFont.get(); }
    // Makes the font from a Qt font, deriving its description. For the platform layer.
    void SetFromQFont(const QFont& font);

private:
    std::unique_ptr<QFont> m_pFont;
    std::unique_ptr<LOGFONT> m_pLogFont;
};

class CBitmap : public CGdiObject {
public:
    CBitmap();
    ~CBitmap() override;
    // A w x h bitmap (opaque black) that the given context can select; pDC may be null.
    BOOL CreateCompatibleBitmap(CDC* pDC, int nWidth, int nHeight);
    BOOL DeleteObject() override;
    // The pixels, or null while empty. For the platform layer and tests.
    const QImage* GetImage() const { return m_pImage.get(); }

private:
    friend class CDC;
    std::unique_ptr<QImage> m_pImage;
    CDC* m_pSelectedIn = nullptr; // the memory context drawing into it, if any
};

class CRgn : public CGdiObject {
public:
    CRgn();
    ~CRgn() override;
    BOOL CreateRectRgn(int x1, int y1, int x2, int y2);
    BOOL CreateRectRgnIndirect(const CRect* pRect);
    BOOL DeleteObject() override;
    const QRegion* GetQRegion() const { return m_pRegion.get(); }

private:
    std::unique_ptr<QRegion> m_pRegion;
};

// The description of a stock object (DEFAULT_GUI_FONT: the application's default font).
HGDIOBJ GetStockObject(int nObject);
// Copies a font's LOGFONT into pv when cb is large enough; returns the bytes copied, else 0.
int GetObject(HGDIOBJ hObject, int cb, void* pv);
// The font a window draws its text with (its widget's font), owned by the widget.
CFont* GetWindowFont(CWnd* pWnd);
// Paints the window through its own paint handler into a PNG file, each pixel enlarged to
// nZoom x nZoom; for looking at what a control draws.
BOOL SaveWindowImage(CWnd* pWnd, const std::string& path, int nZoom = 1);

class CDC {
public:
    CDC();
    virtual ~CDC();
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;

    // A memory context; it draws once a bitmap is selected. pDC may be null.
    BOOL CreateCompatibleDC(CDC* pDC);
    BOOL DeleteDC();

    // Each returns the object selected before, to be selected back when done.
    CBitmap* SelectObject(CBitmap* pBitmap);
    CFont* SelectObject(CFont* pFont);
    CFont* GetCurrentFont() const { return m_pFont; }
    // Copies the region into the context as its clip region; null removes clipping.
    int SelectClipRgn(CRgn* pRgn);

    COLORREF SetTextColor(COLORREF cr);
    COLORREF GetTextColor() const { return m_crText; }
    COLORREF SetBkColor(COLORREF cr);
    COLORREF GetBkColor() const { return m_crBk; }
    int SetBkMode(int nMode);
    int GetBkMode() const { return m_nBkMode; }

    void FillSolidRect(const CRect& rect, COLORREF cr);
    void FillSolidRect(int x, int y, int cx, int cy, COLORREF cr);
    // Two one-pixel rings (outer and inner, see BDR_*) along the rectangle's sides; the middle
    // stays as it is unless BF_MIDDLE. The bottom and right lines cover the corners they
    // share with the top and left lines.
    BOOL DrawEdge(CRect* pRect, UINT nEdge, UINT nFlags);
    // One line of text placed in the rectangle and clipped to it (unless DT_NOCLIP). A '&'
    // underlines the next character and "&&" shows one '&' (unless DT_NOPREFIX). Returns the
    // height of the text. DT_CALCRECT draws nothing and sets the rectangle's right and bottom
    // to the text's width and height from its left and top.
    int DrawText(const std::string& text, CRect* pRect, UINT nFormat);
    // Diagonal stripes (bottom-left to top-right) of the colour across the rectangle, clipped
    // to it: lines nWidth wide, one every nPeriod along each row.
    void FillHatchRect(const CRect& rect, COLORREF cr, int nPeriod, int nWidth);
    // Copies w x h pixels of the source context at (xSrc, ySrc) to (x, y).
    BOOL BitBlt(int x, int y, int nWidth, int nHeight, CDC* pSrcDC, int xSrc, int ySrc,
                DWORD dwRop);

protected:
    // Starts drawing on a device (a widget inside its paint event, or a bitmap's image).
    void BeginOn(QPaintDevice* pDevice);
    void End();
    QPainter* Painter() const;

private:
    friend class CBitmap;
    void ApplyClip();
    void ReleaseBitmap();
    const QImage* SourceImage() const;

    std::unique_ptr<QPainter> m_pPainter;
    bool m_bMemory = false;
    CBitmap* m_pBitmap = nullptr;            // selected bitmap of a memory context
    std::unique_ptr<CBitmap> m_pStockBitmap; // what a fresh memory context holds
    CFont* m_pFont = nullptr;                // selected font (identity only)
    std::unique_ptr<CFont> m_pDefaultFont;   // what a fresh context holds
    std::unique_ptr<QFont> m_pDrawFont;      // copy of the selected font
    std::unique_ptr<QRegion> m_pClip;        // null: no clipping
    COLORREF m_crText = 0;
    COLORREF m_crBk = RGB(255, 255, 255);
    int m_nBkMode = OPAQUE;
};

// Paints on a window inside its WM_PAINT handler.
class CPaintDC : public CDC {
public:
    explicit CPaintDC(CWnd* pWnd);
    ~CPaintDC() override;
};
