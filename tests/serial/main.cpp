#include "FakePortFolder.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

// The port delivers its events through a Qt event loop, so the tests need an application object.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    HideSystemPorts();
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
