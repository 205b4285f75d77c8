// Message boxes. Every box goes through one presenter, which tests replace to record boxes
// instead of blocking in a modal run.
#pragma once

#include <functional>
#include <string>

#include "platform/types.h"

using MessageBoxPresenter =
    std::function<int(const std::string& text, const std::string& caption, UINT nType)>;

// Installs a presenter and returns the previous one; an empty function restores the default.
MessageBoxPresenter SetMessageBoxPresenter(MessageBoxPresenter presenter);
int PresentMessageBox(const std::string& text, const std::string& caption, UINT nType);
// A box captioned with the application's name.
int AfxMessageBox(const std::string& text, UINT nType = MB_OK);
// The executable's file name without its extension.
std::string AfxGetAppName();
