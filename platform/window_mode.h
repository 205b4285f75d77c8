// How a top-level dialog is presented: a sizable frame, full screen on a chosen monitor, above
// other windows, the menu bar, and the mouse pointer hidden while it rests. The window's
// contents are the dialog's own business; these change only its frame and place.
#pragma once

#include "platform/types.h"

class CDialog;

// The monitors of the desk: how many, and the rectangle of one (counted from 0, in the
// desktop's coordinates). GetPrimaryMonitor gives the index of the primary one.
int GetMonitorCount();
int GetPrimaryMonitor();
BOOL GetMonitorRect(int nIndex, CRect* pRect);

// A sizable, maximisable frame whose client area may shrink to cxMin x cyMin; the client area
// keeps its present size until the user changes it.
void SetDialogResizable(CDialog& dlg, int cxMin, int cyMin);
// Borderless over the whole of monitor nIndex, or back to the framed window it was.
void SetDialogFullScreen(CDialog& dlg, BOOL bFullScreen, int nIndex);
BOOL IsDialogFullScreen(const CDialog& dlg);
// Keeps the window above the others.
void SetDialogTopMost(CDialog& dlg, BOOL bTopMost);
// Shows or hides the dialog's menu bar (its commands stay reachable through the system menu).
void ShowDialogMenuBar(CDialog& dlg, BOOL bShow);
// Hides the mouse pointer over the dialog after nIdleMs without a move or a click; it shows
// again at the next move. 0 stops hiding it.
void HideCursorWhenIdle(CDialog& dlg, int nIdleMs);
BOOL IsCursorHidden(const CDialog& dlg);
