// The scenario suite on the Qt backend: one QApplication for all tests, offscreen unless
// the caller chose another platform.
#include <QApplication>
#include <gtest/gtest.h>

#include "platform/platform.h"

#include <cstdio>
#include <cstdlib>
#include <grp.h>
#include <unistd.h>

int main(int argc, char** argv) {
    // A compile's launch starts this program again as its waiter, as it would a program
    // we ship (app/main.cpp).
    if (const std::optional<int> waited = platform::run_waiter_if_asked(argc, argv)) return *waited;
    // Root may write anything, so the scenarios that make a file unwritable could not
    // work: run them as nobody, as the POSIX tests do.
    if (::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) {
        std::fprintf(stderr, "scenarios_qt: cannot leave root\n");
        return 1;
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
