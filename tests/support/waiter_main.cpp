// The main of test programs whose launches run for real: a launch starts the program that
// made it again as the compile waiter, so a test program asks first, as the programs we
// ship do (app/main.cpp), before it is a test program.
#include <gtest/gtest.h>

#include "platform/platform.h"

int main(int argc, char** argv) {
    if (const std::optional<int> waited = platform::run_waiter_if_asked(argc, argv)) return *waited;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
