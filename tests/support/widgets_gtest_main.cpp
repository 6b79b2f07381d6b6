// GoogleTest main with a QApplication on the offscreen platform, so that the
// windows can be created, shown and driven without a display. The runtime
// folder is settled as the program settles it, so that listing the tests at
// build time prints nothing from Qt.
#include "platform/runtime_folder.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    platform::settleRuntimeFolder();
    QApplication app(argc, argv);
    // Closing a test's last window must not end the event loops the tests run.
    QApplication::setQuitOnLastWindowClosed(false);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
