// GoogleTest main under the application object, on the offscreen platform
// unless the caller chose another.
#include "app/app.h"
#include "platform/runtime_folder.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // As the program does, so that listing the tests prints nothing from Qt.
    platform::settleRuntimeFolder();
    app::App application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
