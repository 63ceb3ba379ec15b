// The Qt backend on its own, through the real widgets: closing windows, and the end of
// the program.
#include "tests/platform/qt/qt_backend.h"
#include "platform/platform.h"

#include <QTest>
#include <gtest/gtest.h>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace {

using namespace qt_tests;

TEST_F(QtBackend, ClosedRunsOnceWithTheHandleStillValidHoweverTheWindowCloses) {
    for (const bool by_close_box : {false, true}) {
        Text text_at_close;
        int closed = 0;
        platform::Control* box = nullptr;
        platform::Window* w = window(platform::Frame::sizable, {nullptr, [&] {
                                                                    ++closed;
                                                                    text_at_close = platform::text(box);
                                                                }});
        box = platform::create_text_box(w, u"Text1", {0, 0, 900, 900}, platform::TextBoxKind::multi_line);
        platform::set_text(box, u"last\r\n");
        platform::show_window(w);
        if (by_close_box) {
            platform::qt_testing::find_window(u"Form1")->close();
        } else {
            platform::close_window(w);
        }
        EXPECT_EQ(closed, 1) << by_close_box;
        EXPECT_EQ(text_at_close, u"last\r\n");
        EXPECT_EQ(platform::qt_testing::find_window(u"Form1"), nullptr);
        EXPECT_TRUE(platform::qt_testing::program_ended());
        platform::qt_testing::reset();
        EXPECT_EQ(closed, 1);
    }
}

TEST_F(QtBackend, EndClosesEveryWindowAtOnce) {
    int closed = 0;
    platform::Window* main = window(platform::Frame::sizable, {nullptr, [&] { ++closed; }});
    platform::create_window({u"Form2", u"x", {4680, 3510}, platform::Frame::tool}, {nullptr, [&] { ++closed; }});
    platform::show_window(main);
    platform::end_program();
    EXPECT_EQ(closed, 2);
    EXPECT_TRUE(platform::qt_testing::windows().empty());
    EXPECT_TRUE(platform::qt_testing::program_ended());
}

TEST_F(QtBackend, RunReturnsWhenTheLastWindowClosesToolWindowsIncluded) {
    // run() makes its own QApplication, so it runs in a fresh process of this program
    // (see qt_main.cpp), which closes its one tool window from a timer.
    char self[] = "/proc/self/exe";
    char flag[] = "--run-one-tool-window";
    char* argv[] = {self, flag, nullptr};
    pid_t child = 0;
    ASSERT_EQ(::posix_spawn(&child, self, nullptr, nullptr, argv, environ), 0);
    int status = 0;
    // Bounded, so that a run() that never returns fails instead of hanging the suite.
    for (int i = 0; i < 300 && ::waitpid(child, &status, WNOHANG) == 0; ++i) QTest::qWait(100);
    if (::waitpid(child, &status, WNOHANG) == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        FAIL() << "run() did not return after its last window closed";
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
