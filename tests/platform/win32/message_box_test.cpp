// The Win32 backend on a real (Wine) Windows: the message box, and the wait cursor.
#include <gtest/gtest.h>


#include "platform/platform.h"
#include "tests/platform/win32/fixture.h"
#include "tests/support/win32/support.h"
#include "tests/support/win32/win32_testing.h"

namespace {

using namespace win32_tests;

TEST(Box, ShowsTheTextWithOkAloneAndNoIcon) {
    MessageBoxAnswerer answerer;
    platform::show_message(u"MAVO", u"compiler setup をして下さい");
    const auto boxes = answerer.take();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, u"MAVO");
    EXPECT_EQ(boxes[0].text, u"compiler setup をして下さい");
    EXPECT_EQ(boxes[0].buttons, 1);
    EXPECT_FALSE(boxes[0].icon);
}

// A box with one short word is as wide as its caption needs, not as its text.
TEST(Box, IsWideEnoughForItsCaption) {
    MessageBoxAnswerer answerer;
    platform::show_message(u"MAVO", u"x");
    const auto boxes = answerer.take();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_GT(boxes[0].caption_needs, 0);
    EXPECT_GE(boxes[0].width, boxes[0].caption_needs);
}

TEST(Busy, ShowsTheWaitCursorUntilTheLastEndsThenGivesTheOldOneBack) {
    const HCURSOR wait = LoadCursorW(nullptr, IDC_WAIT);
    const HCURSOR before = SetCursor(LoadCursorW(nullptr, IDC_IBEAM));
    {
        const platform::Busy busy;
        EXPECT_EQ(GetCursor(), wait);
        {
            const platform::Busy nested;
            EXPECT_EQ(GetCursor(), wait);
        }
        EXPECT_EQ(GetCursor(), wait);
        // A box takes the messages, and the windows their own cursors; the work goes on
        // with the wait cursor after it.
        MessageBoxAnswerer answerer;
        platform::show_message(u"MAVO", u"x");
        EXPECT_EQ(answerer.take().size(), 1u);
        EXPECT_EQ(GetCursor(), wait);
    }
    EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_IBEAM));
    SetCursor(before);
}

}  // namespace
