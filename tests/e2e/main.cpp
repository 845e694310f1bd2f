#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// The window tests need a QApplication; without a display they run on the offscreen platform.
// Each run has a settings folder of its own, which the user's and other runs' never meet.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
