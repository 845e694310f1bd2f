#include "FakePortFolder.h"

#include <gtest/gtest.h>

// No application object: the command line is parsed before one exists, and its help text
// depends on that.
int main(int argc, char** argv) {
    HideSystemPorts();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
