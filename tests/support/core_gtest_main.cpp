// GoogleTest main with a QCoreApplication, so that the tests can run the
// event loop (sockets, timers) of the thread they run on.
#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
