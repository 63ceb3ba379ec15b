// The Qt backend on its own, through the real widgets: geometry in twips, and the events
// of a resize.
#include "tests/platform/qt/qt_backend.h"
#include "platform/platform.h"

#include <QApplication>
#include <QMainWindow>
#include <QScreen>
#include <gtest/gtest.h>

namespace {

using namespace qt_tests;

// At 96 dpi each pixel is 15 twips, so 1440 twips make an inch; the skip keeps the hard-coded
// pixel figures from failing on a screen with another density.
TEST_F(QtBackend, TwipsBecomePixelsAtTheScreensLogicalDpi) {
    // The offscreen screen has 96 dpi: 15 twips a pixel, the rest rounded to the nearest.
    const double dpi = QGuiApplication::primaryScreen()->logicalDotsPerInch();
    if (dpi != 96.0) GTEST_SKIP() << "the figures below are for 96 dpi, this screen has " << dpi;
    platform::Window* w = window();
    const struct {
        platform::Rect place;
        QRect pixels;
    } cases[] = {
        {{120, 480, 855, 255}, {8, 32, 57, 17}},
        {{2760, 1200, 1815, 2190}, {184, 80, 121, 146}},
        {{7, 8, 700, 150}, {0, 1, 47, 10}},  // 0.47 → 0, 0.53 → 1, 46.7 → 47
        {{0, 0, 7815, 4995}, {0, 0, 521, 333}},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Each button gets its own name, Command1 upward, so find_control can tell them apart; a
        // single char16_t digit is enough for at most nine cases.
        const Text name = u"Command" + Text(1, char16_t(u'1' + n++));
        platform::create_button(w, name, c.place, u"x", nullptr);
        // geometry() is in pixels relative to the window. For example, 855 twips / 15 = 57 pixels
        // wide.
        EXPECT_EQ(platform::qt_testing::find_control(u"Form1", name)->geometry(), c.pixels);
    }
    // The screen's size in twips is its pixel size times 15, with no rounding at 96 dpi.
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    const platform::Size s = platform::screen_size();
    EXPECT_EQ(s.width, screen.width() * 15);
    EXPECT_EQ(s.height, screen.height() * 15);
}

TEST_F(QtBackend, AControlGivesBackTheTwipsItWasSizedToUntilItsPixelsChange) {
    platform::Window* w = window();
    platform::Control* box = platform::create_text_box(w, u"Text1", {0, 0, 3000, 3000},
                                                       platform::TextBoxKind::multi_line);
    // 4295 / 15 is about 286.3 pixels, and 286 pixels would give back 4290. The exact 4295
    // expected below shows the twips that were asked for are kept while the pixels stay unchanged.
    platform::set_size(box, 7665, 4295);  // 4295 is no whole number of pixels at 96 dpi
    EXPECT_EQ(platform::size(box).width, 7665);
    EXPECT_EQ(platform::size(box).height, 4295);
    // Negative sizes come back as zero rather than as the negative twips that were asked for.
    platform::set_size(box, -150, -700);
    EXPECT_EQ(platform::size(box).width, 0);
    EXPECT_EQ(platform::size(box).height, 0);
    QWidget* edit = platform::qt_testing::find_control(u"Form1", u"Text1");
    // A resize from the Qt side changes the pixels, so the twips are now derived from them: 20 ×
    // 1440 / 96 = 300 and 10 × 1440 / 96 = 150.
    edit->resize(20, 10);
    const double dpi = QGuiApplication::primaryScreen()->logicalDotsPerInch();
    EXPECT_EQ(platform::size(box).width, qRound(20 * 1440.0 / dpi));
    EXPECT_EQ(platform::size(box).height, qRound(10 * 1440.0 / dpi));
}

TEST_F(QtBackend, AMainWindowsClientAreaIsTheDesignedSizeBelowItsMenuBar) {
    platform::Window* w = window();
    platform::set_menu(w, {{u"menu_file", u"file", {{u"menu_new", u"new", nullptr}}}});
    platform::show_window(w);
    auto* main = qobject_cast<QMainWindow*>(platform::qt_testing::find_window(u"Form1"));
    const double dpi = QGuiApplication::primaryScreen()->logicalDotsPerInch();
    // The central widget alone has the designed 7815 × 4995 twips (521 × 333 pixels at 96 dpi),
    // whatever height the menu bar takes above it.
    EXPECT_EQ(main->centralWidget()->size(),
              QSize(qRound(7815 * dpi / 1440.0), qRound(4995 * dpi / 1440.0)));
    const platform::Size outer = platform::outer_size(w);
    // The outer size covers the whole frame, menu bar included, converted back to twips.
    EXPECT_EQ(outer.width, qRound(main->frameGeometry().width() * 1440.0 / dpi));
    EXPECT_EQ(outer.height, qRound(main->frameGeometry().height() * 1440.0 / dpi));
    platform::move_window(w, 1500, 3000);
    // Moving places the frame's top-left corner: 1500 and 3000 twips are 100 and 200 pixels.
    EXPECT_EQ(main->frameGeometry().topLeft(), QPoint(qRound(1500 * dpi / 1440.0), qRound(3000 * dpi / 1440.0)));
}

TEST_F(QtBackend, ResizeFiresWhenTheSizeChangesAndNotOnAMove) {
    int resizes = 0;
    platform::Window* w = window(platform::Frame::sizable, {[&] { ++resizes; }, nullptr});
    platform::show_window(w);
    QWidget* main = platform::qt_testing::find_window(u"Form1");
    // Showing the window does not count as a resize.
    EXPECT_EQ(resizes, 0);
    main->resize(main->size() + QSize(20, 20));
    EXPECT_EQ(resizes, 1);
    platform::move_window(w, 300, 300);
    // A move and a resize to the same size change nothing, so the count stays at one.
    main->resize(main->size());
    EXPECT_EQ(resizes, 1);
}

}  // namespace
