/*
 * Runs the Qt event loop while a test waits, captures message boxes and handles scratch files. The
 * spin functions alternate short bursts of event processing with brief sleeps on the calling
 * thread. A BoxRecorder puts the previous presenter back when it ends, so nested recorders must
 * end in reverse order.
 */
#include "tests/support/test_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace testing_support {

bool SpinUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
    QElapsedTimer clock;
    clock.start();
    while (!pred()) {
        if (clock.elapsed() >= timeout.count()) {
            // Asks once more, so a condition that another thread met since the loop test still
            // counts.
            return pred();
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(200);
    }
    return true;
}

void SpinFor(std::chrono::milliseconds duration) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < duration.count()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(200);
    }
}

BoxRecorder::BoxRecorder() {
    m_previous = SetMessageBoxPresenter([this](const std::string& text, const std::string& caption,
                                               UINT type) {
        m_boxes.push_back({text, caption, type});
        if (m_onBox) {
            m_onBox();
        }
        // Masking drops icon and default-button flags, so MB_YESNO combined with an icon still
        // gets m_nYesNo.
        return (type & MB_TYPEMASK) == MB_YESNO ? m_nYesNo : IDOK;
    });
}

BoxRecorder::~BoxRecorder() { SetMessageBoxPresenter(std::move(m_previous)); }

std::vector<std::string> BoxRecorder::Texts() const {
    std::vector<std::string> texts;
    for (const auto& b : m_boxes) {
        texts.push_back(b.text);
    }
    return texts;
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tavrin-XXXXXX").string();
    // mkdtemp replaces the X's in place, hence the writable string; on failure the path stays
    // empty and the destructor removes nothing.
    char* made = mkdtemp(pattern.data());
    m_path = made != nullptr ? made : std::string();
}

TempDir::~TempDir() {
    std::error_code ec;
    if (!m_path.empty()) {
        std::filesystem::remove_all(m_path, ec);
    }
}

void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace testing_support
