/*
 * Turns the PNG images of an icon template into one QIcon and paints it through a drawing context.
 * Loading hands out a plain pointer to an entry owned by a cache inside the function, and both
 * drawing and the Qt accessor read the QIcon behind that pointer. Callers therefore never free a
 * handle.
 */
#include "platform/icon.h"

#include <QIcon>
#include <QPainter>
#include <QPixmap>

#include <map>
#include <memory>

#include "platform/dc.h"

class CIcon {
public:
    QIcon m_icon;
};

namespace {

// Reaches the painter of a drawing context; icons are drawn by the platform itself.
struct DCAccess : CDC {
    static QPainter* PainterOf(CDC* pDC) {
        // Naming the member through the derived struct satisfies protected access, yet the pointer
        // has a CDC type, so pDC need not be a DCAccess.
        QPainter* (CDC::*painter)() const = &DCAccess::Painter;
        return (pDC->*painter)();
    }
};

} // namespace

HICON AfxLoadIcon(const IconTemplate* pTemplate) {
    if (pTemplate == nullptr || pTemplate->nImages <= 0) {
        return nullptr;
    }
    static std::map<const IconTemplate*, std::unique_ptr<CIcon>> icons;
    // The key is the template's address, not its content, so changing a template after its first
    // load has no effect. A new key yields an empty pointer, which marks the first request.
    std::unique_ptr<CIcon>& icon = icons[pTemplate];
    if (icon == nullptr) {
        icon = std::make_unique<CIcon>();
        for (int i = 0; i < pTemplate->nImages; ++i) {
            const IconImage& image = pTemplate->images[i];
            QPixmap pixmap;
            // An image that fails to decode is skipped; the handle is non-null even if none
            // decodes.
            if (pixmap.loadFromData(image.png, static_cast<uint>(image.nBytes), "PNG")) {
                icon->m_icon.addPixmap(pixmap);
            }
        }
    }
    return icon.get();
}

BOOL DrawIcon(CDC* pDC, int x, int y, HICON hIcon) {
    if (pDC == nullptr || hIcon == nullptr) {
        return FALSE;
    }
    QPainter* painter = DCAccess::PainterOf(pDC);
    if (painter == nullptr) {
        return FALSE;
    }
    const int cx = GetSystemMetrics(SM_CXICON);
    const int cy = GetSystemMetrics(SM_CYICON);
    hIcon->m_icon.paint(painter, x, y, cx, cy);
    return TRUE;
}

// For the platform layer: the Qt icon of a handle.
const QIcon* AfxIconToQIcon(HICON hIcon) {
    return hIcon != nullptr ? &hIcon->m_icon : nullptr;
}
