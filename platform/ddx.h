// Data exchange between a dialog's controls and its members, with the usual validations.
//
// On saving, a field that fails shows one warning, takes the focus with its whole text
// selected and stops the exchange: every later DDX_/DDV_ call of the same exchange does
// nothing, so the fields after it are neither read nor checked.
#pragma once

#include <string>

#include "platform/dialog.h"

// Text of an edit box. Loading sets the whole text, however long.
void DDX_Text(CDataExchange* pDX, int nIDC, std::string& value);
// An integer in an edit box: optional leading blanks, an optional sign, decimal digits;
// whatever follows the digits is ignored. Anything else, or a number beyond 32 bits, gets
// "Please enter an integer.".
void DDX_Text(CDataExchange* pDX, int nIDC, int& value);
// A check box: 1 ticked, 0 clear. A value outside 0 to 2 is first set to 0; 2 shows ticked.
void DDX_Check(CDataExchange* pDX, int nIDC, int& value);

// Check the last exchanged edit box on saving. On loading, DDV_MaxChars sets the edit box's
// typing limit (LimitText).
void DDV_MaxChars(CDataExchange* pDX, const std::string& value, int nChars);
void DDV_MinMaxInt(CDataExchange* pDX, int value, int minVal, int maxVal);

// Limits what the user can type into an edit box to nChars characters. Text set from code is
// never cut; a longer text can be shortened but not lengthened.
void LimitText(CWnd* pEdit, int nChars);

// Reads an integer as DDX_Text does; false when the text holds none.
bool ParseDialogInt(const std::string& text, int* pValue);
