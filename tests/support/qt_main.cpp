// GoogleTest main for tests that need widgets: a QApplication on the offscreen platform
// (unless the environment chose another, such as xcb under Xvfb), at device pixel ratio 1.
#include <QApplication>
#include <QFont>

#include <cstdlib>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("QT_SCALE_FACTOR", "1", 1);
    setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
    QApplication app(argc, argv);
    // A fixed font so that pixel tests do not depend on the desktop's configuration.
    QApplication::setFont(QFont("DejaVu Sans", 8));
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
