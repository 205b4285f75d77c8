// A private X server (Xvfb) for the end-to-end tests, and the screen as a user would see it:
// the server keeps its framebuffer in a file (-fbdir), which Grab reads directly.
#pragma once

#include <QImage>

#include <string>

#include "tests/e2e/child_process.h"

namespace e2e {

class CVirtualScreen {
public:
    // Starts Xvfb on a free display number (it picks one and reports it); the framebuffer
    // file and the server's log go into dir. False when the server did not come up.
    bool Start(const std::string& dir);
    void Stop() { m_server.Stop(); }
    // ":N", for the DISPLAY of the processes shown on this screen.
    const std::string& Display() const { return m_strDisplay; }
    // The whole screen now; a null image when the framebuffer cannot be read.
    QImage Grab() const;

    static constexpr int WIDTH = 1024;
    static constexpr int HEIGHT = 768;

private:
    CChildProcess m_server;
    std::string m_strDisplay;
    std::string m_strFramebuffer;
};

} // namespace e2e
