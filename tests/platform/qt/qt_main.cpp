// One QApplication for the whole test program, on the offscreen platform unless the
// caller chose another (an X server, to watch).
#include "platform/platform.h"
#include "platform/posix/backend.h"
#include "tests/support/qt/qt_testing.h"

#include <QApplication>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <iostream>

namespace {

// platform::run() owns its QApplication, so a test of it runs this program again with
// this flag: one tool window, closed from a timer; exit 0 when run() came back ended.
int run_one_tool_window(int argc, char** argv) {
    const int code = platform::run(argc, argv, [] {
        platform::Window* tool = platform::create_window(
            {u"Form2", u"x", {4680, 3510}, platform::Frame::tool}, {});
        platform::show_window(tool);
        QTimer::singleShot(50, [tool] { platform::close_window(tool); });
    });
    return code == 0 && platform::qt_testing::program_ended() ? 0 : 1;
}

// run() as the programs call it, for a test of what it makes of the command line: its start
// writes the program's arguments to standard output as bytes, one a line, and shows no
// window, so run() returns at once. A start that is a compile's waiter never gets there:
// main asks first.
int report_arguments(int argc, char** argv) {
    return platform::run(argc, argv, [] {
        for (const platform::Text& argument : platform::program_arguments()) {
            std::string bytes;
            platform::posix::to_native_name(argument, bytes);
            std::cout << bytes << '\n';
        }
    });
}

}  // namespace

int main(int argc, char** argv) {
    // Asked first, as the programs we ship ask (app/main.cpp).
    if (const std::optional<int> waited = platform::run_waiter_if_asked(argc, argv)) return *waited;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (argc > 1 && std::strcmp(argv[1], "--run-one-tool-window") == 0)
        return run_one_tool_window(argc, argv);
    if (argc > 1 && (std::strcmp(argv[1], "--report-arguments") == 0 || argv[1] == platform::posix::waiter_marker))
        return report_arguments(argc, argv);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
