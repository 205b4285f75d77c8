// Icons made from an icon template's PNG images.
#pragma once

#include "platform/dialog_template.h"

class CDC;
class CIcon;
// An icon handle; icons live as long as the process, like shared icons do.
using HICON = const CIcon*;

// The icon of the template, made once; null for a null template or one without images.
HICON AfxLoadIcon(const IconTemplate* pTemplate);
// Draws the icon at its system size (SM_CXICON x SM_CYICON) with its top-left corner at x, y.
BOOL DrawIcon(CDC* pDC, int x, int y, HICON hIcon);

class QIcon;
// For the platform layer: the Qt icon behind a handle (null for a null handle).
const QIcon* AfxIconToQIcon(HICON hIcon);
