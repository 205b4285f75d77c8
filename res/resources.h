// The program's resources as data: dialog templates, the menu, strings and the icon.
#pragma once

#include <string>

#include "platform/dialog_template.h"

// The template, menu or icon with that number, or null when there is none.
const DlgTemplate* FindDialogTemplate(UINT nID);
const MenuTemplate* FindMenuTemplate(UINT nID);
const IconTemplate* FindIconTemplate(UINT nID);
// The string with that number; empty when there is none.
std::string LoadResString(UINT nID);
