// The Qt backend on its own, through the real widgets: text boxes give back exactly what
// they were given, and keep the line ends around an edit; the editor's font and scroll
// bars.
#include "tests/platform/qt/qt_backend.h"
#include "platform/platform.h"

#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>
#include <gtest/gtest.h>

namespace {

using namespace qt_tests;

struct TextCase {
    const char* name;
    Text text;
};

const TextCase text_cases[] = {
    {"Empty", u""},
    {"Plain", u"int main() {}"},
    {"CrLf", u"a\r\nb\r\n"},
    {"LoneCr", u"a\rb\r"},
    {"LoneLf", u"a\nb\n"},
    {"Mixed", u"a\r\nb\nc\rd\r\n"},
    {"CrBeforeCrLf", u"\r\r\n\n\r"},
    {"OnlyBreaks", u"\r\n\r\n\r\n"},
    {"NoBreakSpace", u"\u00A0a\u00A0\r\n\u00A0"},
    {"LoneSurrogates", u"\xDC80x\xDCFF\r\n\xD800"},
    {"SurrogatePair", u"\U0001F600\r\n"},
    {"Japanese", u"ソースファイル\r\n表示\r\n"},
    {"ParagraphSeparator", u"a\u2029b"},
    {"ParagraphSeparatorInCrLf", u"a\r\nb\u2029c\r\n"},
    {"LineSeparator", u"a\u2028b\r\n"},
    {"FrameMarks", u"a\uFDD0b\uFDD1c"},
    {"TabsAndNul", std::u16string(u"\ta\0b\r\n", 7)},
    {"ObjectReplacement", u"a\uFFFCb"},
};

class TextRoundTrip : public QtBackend,
                      public ::testing::WithParamInterface<std::tuple<TextCase, bool>> {};

TEST_P(TextRoundTrip, GivesBackExactlyTheTextItWasGiven) {
    const auto& [c, multi] = GetParam();
    platform::Window* w = window();
    const platform::Font font;
    platform::Control* box = platform::create_text_box(
        w, u"Text1", {0, 0, 3000, 3000},
        multi ? platform::TextBoxKind::multi_line : platform::TextBoxKind::single_line,
        &font);
    platform::set_text(box, u"something else\r\nbefore");
    platform::set_text(box, c.text);
    EXPECT_EQ(visible(platform::text(box)), visible(c.text));
    // Reading twice changes nothing.
    EXPECT_EQ(platform::text(box), c.text);
}

INSTANTIATE_TEST_SUITE_P(Texts, TextRoundTrip,
                         ::testing::Combine(::testing::ValuesIn(text_cases), ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "MultiLine" : "SingleLine");
                         });

TEST_F(QtBackend, ALargeMixedTextComesBackWhole) {
    platform::Window* w = window();
    platform::Control* box = platform::create_text_box(w, u"Text1", {0, 0, 3000, 3000},
                                                       platform::TextBoxKind::multi_line);
    Text text;
    const char16_t* ends[] = {u"\r\n", u"\n", u"\r", u"\r\n\r\n", u"\u2029"};
    for (int i = 0; i < 50000; ++i) {
        text += u"line \u00A0";
        text += char16_t(u'0' + i % 10);
        text += ends[i % 5];
    }
    platform::set_text(box, text);
    EXPECT_TRUE(platform::text(box) == text);
}

TEST_F(QtBackend, TheEditorKeepsItsOwnCopyOfTheTextItWasGiven) {
    platform::Window* w = window();
    platform::Control* box = platform::create_text_box(w, u"Text1", {0, 0, 3000, 3000},
                                                       platform::TextBoxKind::multi_line);
    for (Text given : {Text(u"no break at all"), Text(u"a\r\nb\nc"), Text(u"x")}) {
        const Text kept = given;
        platform::set_text(box, given);
        given.assign(given.size(), u'#');
        EXPECT_EQ(platform::text(box), kept);
    }
}

// What the user types keeps the line ends of the text around it: a uniform text's own,
// CR LF in a text of mixed ends. A break the user removes takes nothing else with it.
struct EditCase {
    const char* name;
    Text before;
    int position;  // where the cursor goes, in the document's characters
    Qt::Key key;
    Text after;
};

const EditCase edit_cases[] = {
    {"EnterInCrLf", u"ab\r\ncd", 1, Qt::Key_Return, u"a\r\nb\r\ncd"},
    {"EnterInLf", u"ab\ncd", 5, Qt::Key_Return, u"ab\ncd\n"},
    {"EnterInCr", u"ab\rcd", 0, Qt::Key_Return, u"\rab\rcd"},
    {"EnterInEmpty", u"", 0, Qt::Key_Return, u"\r\n"},
    {"EnterInMixed", u"ab\rcd\ne", 1, Qt::Key_Return, u"a\r\nb\rcd\ne"},
    {"EnterAfterMixedBreak", u"ab\rcd\ne", 4, Qt::Key_Return, u"ab\rc\r\nd\ne"},
    {"BackspaceJoinsMixed", u"ab\rcd\ne", 3, Qt::Key_Backspace, u"abcd\ne"},
    {"DeleteJoinsMixed", u"ab\rcd\ne", 5, Qt::Key_Delete, u"ab\rcde"},
    {"DeleteJoinsInTheMiddle", u"a\nb\rc\r\nd", 3, Qt::Key_Delete, u"a\nbc\r\nd"},
    {"TypingKeepsMixed", u"a\u00A0\rb\n", 4, Qt::Key_X, u"a\u00A0\rbx\n"},
};

class TextEdits : public QtBackend, public ::testing::WithParamInterface<EditCase> {};

TEST_P(TextEdits, KeepTheLineEndsAroundThem) {
    const EditCase& c = GetParam();
    platform::Window* w = window();
    platform::Control* box = platform::create_text_box(w, u"Text1", {0, 0, 3000, 3000},
                                                       platform::TextBoxKind::multi_line);
    platform::set_text(box, c.before);
    auto* edit = qobject_cast<QPlainTextEdit*>(platform::qt_testing::find_control(u"Form1", u"Text1"));
    ASSERT_NE(edit, nullptr);
    QTextCursor cursor = edit->textCursor();
    cursor.setPosition(c.position);
    edit->setTextCursor(cursor);
    QTest::keyClick(edit, c.key);
    EXPECT_EQ(visible(platform::text(box)), visible(c.after));
}

INSTANTIATE_TEST_SUITE_P(Edits, TextEdits, ::testing::ValuesIn(edit_cases),
                         [](const auto& info) { return info.param.name; });

TEST_F(QtBackend, TheEditorDoesNotWrapAndShowsBothScrollBarsInAJapaneseFixedFont) {
    platform::Window* w = window();
    const platform::Font font{u"ＭＳ ゴシック", 9, 128};
    platform::create_text_box(w, u"Text1", {0, 0, 3000, 3000}, platform::TextBoxKind::multi_line, &font);
    auto* edit = qobject_cast<QPlainTextEdit*>(platform::qt_testing::find_control(u"Form1", u"Text1"));
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_EQ(edit->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(edit->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(edit->maximumBlockCount(), 0);
    EXPECT_EQ(edit->font().pointSize(), 9);
    // Where the face asked for is missing, a Japanese face whose Latin letters are all
    // one width (CJK faces are not "fixed pitch" to fontconfig: their kana are wider).
    const QFontInfo used(edit->font());
    const QFontMetrics metrics(edit->font());
    EXPECT_TRUE(metrics.inFont(QChar(u'ソ'))) << used.family().toStdString();
    EXPECT_EQ(metrics.horizontalAdvance(QLatin1Char('i')), metrics.horizontalAdvance(QLatin1Char('W')))
        << used.family().toStdString();
}

}  // namespace
