// Helpers for tests that need the Qt event loop.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/msgbox.h"

namespace testing_support {

// Processes events until pred() holds or the deadline passes; returns pred()'s last value.
bool SpinUntil(const std::function<bool()>& pred,
               std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));
// Processes events for the given time.
void SpinFor(std::chrono::milliseconds duration);

struct RecordedBox {
    std::string text;
    std::string caption;
    UINT type;
};

// Records every message box instead of showing it, for as long as it lives.
class BoxRecorder {
public:
    BoxRecorder();
    ~BoxRecorder();
    const std::vector<RecordedBox>& Boxes() const { return m_boxes; }
    std::vector<std::string> Texts() const;
    void Clear() { m_boxes.clear(); }
    // Runs inside the box, as if the user took that long to press OK.
    std::function<void()> m_onBox;
    // The answer to a Yes/No question.
    int m_nYesNo = IDNO;

private:
    std::vector<RecordedBox> m_boxes;
    MessageBoxPresenter m_previous;
};

// A fresh temporary directory, removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& Path() const { return m_path; }
    std::string File(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

void WriteFile(const std::string& path, const std::string& content);
std::string ReadFile(const std::string& path);

} // namespace testing_support
