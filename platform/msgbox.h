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
// A program without a screen: every box becomes one line of the log and is answered at once
// (OK, or No to a question, so that nothing ends or changes on a box nobody saw).
void LogMessageBoxes();
// True once LogMessageBoxes has been called: callers that log what a box says skip the box.
bool MessageBoxesLogged();
// A box captioned with the application's name.
int AfxMessageBox(const std::string& text, UINT nType = MB_OK);
// The executable's file name without its extension.
std::string AfxGetAppName();
