// The main of POSIX test programs whose launches run for real: a launch starts the program
// that made it again as the compile waiter (platform/posix/waiter.h), so a test program
// must be one, as the programs we ship are, before it is a test program.
#include <gtest/gtest.h>

#include "platform/posix/waiter.h"

int main(int argc, char** argv) {
    if (platform::posix::is_waiter_start(argc, argv)) return platform::posix::run_waiter(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
