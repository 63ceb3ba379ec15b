// The Qt backend on its own, through the real widgets: the picker's frame, buttons and
// tab order.
#include "tests/platform/qt/qt_backend.h"
#include "platform/platform.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QScreen>
#include <gtest/gtest.h>

namespace {

using namespace qt_tests;

TEST_F(QtBackend, APickerIsAFixedToolWindowOfItsOwn) {
    platform::Window* main = window();
    platform::Window* dialog = picker();
    platform::show_window(main);
    platform::show_window(dialog);
    QWidget* form2 = platform::qt_testing::find_window(u"Form2");
    const Qt::WindowFlags flags = form2->windowFlags();
    // WindowType_Mask separates the window type from the hint bits, so the type must be exactly
    // Tool.
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Tool);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(form2->parentWidget(), nullptr);
    // Equal minimum and maximum sizes mean the window cannot be resized.
    EXPECT_EQ(form2->minimumSize(), form2->maximumSize());
    const double dpi = QGuiApplication::primaryScreen()->logicalDotsPerInch();
    // Twips become pixels as twips × dpi / 1440: at 96 dpi, 4680 → 312 and 3510 → 234.
    EXPECT_EQ(form2->size(), QSize(qRound(4680 * dpi / 1440.0), qRound(3510 * dpi / 1440.0)));
    // It outlives the main window.
    platform::close_window(main);
    // Closing the main window leaves the picker visible, and the program does not end.
    EXPECT_TRUE(platform::is_visible(dialog));
    EXPECT_FALSE(platform::qt_testing::program_ended());
}

// Seven Tabs starting from Text1 come back to Text1. This shows all six controls are visited in
// creation order, with the order wrapping around.
TEST_F(QtBackend, TabFollowsTheOrderOfCreationAndNoButtonIsDefault) {
    std::vector<Text> clicks;
    platform::Window* w = picker(&clicks);
    platform::show_window(w);
    QWidget* form = platform::qt_testing::find_window(u"Form2");
    ASSERT_TRUE(QTest::qWaitForWindowActive(form));
    QWidget* first = platform::qt_testing::find_control(u"Form2", u"Text1");
    first->setFocus();
    QStringList order;
    for (int i = 0; i < 7; ++i) {
        order << QApplication::focusWidget()->objectName();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    EXPECT_EQ(order.join(' ').toStdString(), "Text1 Command1 Command2 Drive1 Dir1 File1 Text1");
    for (const char16_t* name : {u"Command1", u"Command2"}) {
        auto* b = qobject_cast<QPushButton*>(platform::qt_testing::find_control(u"Form2", name));
        EXPECT_FALSE(b->isDefault());
        EXPECT_FALSE(b->autoDefault());
    }
    first->setFocus();
    // With no default or auto-default button, neither Return nor Escape in the text box clicks a
    // button or closes the window.
    QTest::keyClick(first, Qt::Key_Return);
    QTest::keyClick(first, Qt::Key_Escape);
    EXPECT_TRUE(clicks.empty());
    EXPECT_TRUE(platform::is_visible(w));
}

// platform::text gives the caption back with its '&'. The widget's own text has no mnemonic, so
// the '&' is shown literally.
TEST_F(QtBackend, AButtonsCaptionComesBackAsGiven) {
    platform::Window* w = window();
    platform::Control* b = platform::create_button(w, u"Command1", {0, 0, 900, 300}, u"a&b", nullptr);
    EXPECT_EQ(platform::text(b), u"a&b");
    EXPECT_TRUE(QKeySequence::mnemonic(
                    qobject_cast<QPushButton*>(platform::qt_testing::find_control(u"Form1", u"Command1"))->text())
                    .isEmpty());
}

}  // namespace
