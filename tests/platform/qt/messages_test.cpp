// The Qt backend on its own, through the real widgets: message boxes, and out of memory
// in a handler.
#include "tests/platform/qt/qt_backend.h"
#include "platform/platform.h"

#include <QApplication>
#include <QFontMetrics>
#include <QMessageBox>
#include <QWindow>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <new>

namespace {

using namespace qt_tests;

// show_message blocks until the box is dismissed. A zero-delay timer therefore runs inside its
// modal loop, reads the box and presses OK, and the captured values are checked after the call
// returns. `icon` starts as Warning, so NoIcon can only come from the box.
TEST_F(QtBackend, AMessageHasItsCaptionTextAndOkAloneAndHoldsTheCallerUntilDismissed) {
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::Warning;
    QList<QAbstractButton*> buttons;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        title = box->windowTitle();
        text = box->text();
        icon = box->icon();
        buttons = box->buttons();
        box->button(QMessageBox::Ok)->click();
    });
    // The expected text has the same characters, "<b>" included, so the text reaches the box
    // unchanged.
    platform::show_message(u"MAVO", u"compiler setup をして下さい <b>");
    EXPECT_EQ(title, "MAVO");
    EXPECT_EQ(text, QString::fromUtf8("compiler setup をして下さい <b>"));
    EXPECT_EQ(icon, QMessageBox::NoIcon);
    EXPECT_EQ(buttons.size(), 1);
}

// A box with one short word is as wide as its caption needs, not as its text: the
// caption in bold with the frame's icon and buttons beside it.
TEST_F(QtBackend, AMessageIsWideEnoughForItsCaption) {
    // One short caption and one long one. The body is the single letter "x", so the caption is
    // what sets the needed width.
    for (const char16_t* caption : {u"MAVO", u"Borland C++ Compiler 5.5 : conpiler setup"}) {
        int width = 0, needed = -1;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            width = box->width();
            QFont bold = QApplication::font("QMdiSubWindowTitleBar");
            bold.setBold(true);
            // The needed width is the caption's advance in the bold title font plus 4 × 24 = 96
            // pixels. For example, a 300-pixel caption requires a box at least 396 pixels wide.
            needed = QFontMetrics(bold).horizontalAdvance(box->windowTitle()) + 4 * 24;
            box->button(QMessageBox::Ok)->click();
        });
        platform::show_message(caption, u"x");
        // The message names the caption that failed.
        EXPECT_GE(width, needed) << QString::fromStdU16String(caption).toStdString();
    }
}

// A tool window's button is clicked once before the message and once while the message is modal.
// The press count must stay at one.
TEST_F(QtBackend, WhileAMessageShowsAButtonOfAnotherWindowDoesNothing) {
    int pressed = 0;
    platform::Window* main = window();
    platform::Window* dialog = platform::create_window({u"Form4", u"setup", {3000, 1500}, platform::Frame::tool}, {});
    platform::create_button(dialog, u"Command1", {120, 120, 1800, 600}, u"OK", [&] { ++pressed; });
    platform::show_window(dialog);
    platform::show_window(main);
    QWidget* button = platform::qt_testing::find_control(u"Form4", u"Command1");
    // Waits for the window to be exposed so that a click sent to its QWindow is delivered.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(button->window()));
    // Through the window, as the window system delivers a click (a click sent to the
    // widget itself would pass by any modal box).
    QWindow* window = button->window()->windowHandle();
    const QPoint centre = button->mapTo(button->window(), button->rect().center());
    // The click reaches the button when no message shows: the test can see a press.
    QTest::mouseClick(window, Qt::LeftButton, {}, centre);
    ASSERT_EQ(pressed, 1);

    bool answered = false;
    // Runs inside show_message's loop. It clicks the same point, then closes the box. `answered`
    // shows the box was the active modal widget at the moment of that click.
    QTimer::singleShot(0, [&] {
        QTest::mouseClick(window, Qt::LeftButton, {}, centre);
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            answered = true;
            box->button(QMessageBox::Ok)->click();
        }
    });
    platform::show_message(u"MAVO", u"起動エラー");
    EXPECT_TRUE(answered);
    EXPECT_EQ(pressed, 1) << "the dialog acted while the message showed";
}

// The first click throws bad_alloc from the handler. The backend must call the out-of-memory
// handler once and keep dispatching, so the second click runs normally and does not call the
// handler again.
TEST_F(QtBackend, OutOfMemoryInAHandlerRunsTheHandlerForItAndTheProgramGoesOn) {
    int told = 0, clicked = 0;
    platform::set_out_of_memory_handler([&told] { ++told; });
    platform::Window* w = window();
    bool fail = true;
    platform::create_button(w, u"Command1", {0, 0, 1200, 400}, u"OK", [&] {
        if (fail) throw std::bad_alloc();
        ++clicked;
    });
    platform::show_window(w);
    auto* button = qobject_cast<QPushButton*>(platform::qt_testing::find_control(u"Form1", u"Command1"));
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(told, 1);
    fail = false;
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicked, 1);
    EXPECT_EQ(told, 1);
    // Cleared because the handler holds a reference to `told`, which ends with this test.
    platform::set_out_of_memory_handler({});
}

// Reports Arrow when no override cursor is set, so "no override" and "arrow override" read the
// same.
Qt::CursorShape override_shape() {
    const QCursor* cursor = QApplication::overrideCursor();
    return cursor ? cursor->shape() : Qt::ArrowCursor;
}

// Busy works by scope: nesting keeps the wait cursor until the outer one ends. While a message
// shows, the cursor reads as the ordinary arrow, and the wait cursor comes back after the message.
// Once the scope closes, no override is left.
TEST_F(QtBackend, WhileBusyEveryWindowShowsTheWaitCursorAndAMessageTheOrdinaryOne) {
    ASSERT_EQ(QApplication::overrideCursor(), nullptr);
    Qt::CursorShape during_message = Qt::WaitCursor;
    {
        const platform::Busy busy;
        EXPECT_EQ(override_shape(), Qt::WaitCursor);
        {
            const platform::Busy nested;
            EXPECT_EQ(override_shape(), Qt::WaitCursor);
        }
        EXPECT_EQ(override_shape(), Qt::WaitCursor);
        QTimer::singleShot(0, [&] {
            during_message = override_shape();
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
                box->button(QMessageBox::Ok)->click();
        });
        platform::show_message(u"MAVO", u"x");
        EXPECT_EQ(during_message, Qt::ArrowCursor);
        EXPECT_EQ(override_shape(), Qt::WaitCursor);
    }
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

}  // namespace
