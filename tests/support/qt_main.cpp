// GoogleTest main for tests that need widgets: a QApplication on the offscreen platform
// (unless the environment chose another, such as xcb under Xvfb), at device pixel ratio 1
// unless TAVRIN_TEST_SCALE_FACTOR asks for another.
#include <QApplication>
#include <QFont>

#include <cstdlib>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // TAVRIN_TEST_SCALE_FACTOR runs a suite on a screen with more pixels (drawing that must
    // stay sharp there).
    const char* scale = std::getenv("TAVRIN_TEST_SCALE_FACTOR");
    setenv("QT_SCALE_FACTOR", scale != nullptr ? scale : "1", 1);
    setenv("QT_ENABLE_HIGHDPI_SCALING", scale != nullptr ? "1" : "0", 1);
    QApplication app(argc, argv);
    // A fixed font so that pixel tests do not depend on the desktop's configuration.
    QApplication::setFont(QFont("DejaVu Sans", 8));
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
