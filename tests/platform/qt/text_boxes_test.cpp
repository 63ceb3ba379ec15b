// The Qt backend on its own, through the real widgets: text boxes give back exactly what
// they were given, and keep the line ends around an edit; the editor's font and scroll
// bars.
#include "tests/platform/qt/qt_backend.h"
#include "platform/platform.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QAbstractTextDocumentLayout>
#include <QPlainTextEdit>
#include <QTextLayout>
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
struct Press {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
};

struct EditCase {
    const char* name;
    Text before;
    int position;  // where the cursor goes, in the document's characters
    std::vector<Press> keys;
    Text after;
};

const EditCase edit_cases[] = {
    {"EnterInCrLf", u"ab\r\ncd", 1, {{Qt::Key_Return}}, u"a\r\nb\r\ncd"},
    {"EnterInLf", u"ab\ncd", 5, {{Qt::Key_Return}}, u"ab\ncd\n"},
    {"EnterInCr", u"ab\rcd", 0, {{Qt::Key_Return}}, u"\rab\rcd"},
    {"EnterInEmpty", u"", 0, {{Qt::Key_Return}}, u"\r\n"},
    {"EnterInMixed", u"ab\rcd\ne", 1, {{Qt::Key_Return}}, u"a\r\nb\rcd\ne"},
    {"EnterAfterMixedBreak", u"ab\rcd\ne", 4, {{Qt::Key_Return}}, u"ab\rc\r\nd\ne"},
    {"BackspaceJoinsMixed", u"ab\rcd\ne", 3, {{Qt::Key_Backspace}}, u"abcd\ne"},
    {"DeleteJoinsMixed", u"ab\rcd\ne", 5, {{Qt::Key_Delete}}, u"ab\rcde"},
    {"DeleteJoinsInTheMiddle", u"a\nb\rc\r\nd", 3, {{Qt::Key_Delete}}, u"a\nbc\r\nd"},
    {"TypingKeepsMixed", u"a\u00A0\rb\n", 4, {{Qt::Key_X}}, u"a\u00A0\rbx\n"},
    // A new line is CR LF in a text of mixed ends wherever it is made: on an empty line,
    // after text typed there, with Shift held.
    {"EnterOnAnEmptyLine", u"a\n\nb\r\n", 2, {{Qt::Key_Return}}, u"a\n\r\n\nb\r\n"},
    {"EnterAfterTypingOnAnEmptyLine", u"a\n\nb\r\n", 2, {{Qt::Key_X}, {Qt::Key_Return}}, u"a\nx\r\n\nb\r\n"},
    {"ShiftEnterInMixed", u"ab\rcd\ne", 1, {{Qt::Key_Return, Qt::ShiftModifier}}, u"a\r\nb\rcd\ne"},
    {"ShiftEnterInLf", u"ab\ncd", 1, {{Qt::Key_Enter, Qt::ShiftModifier | Qt::KeypadModifier}}, u"a\nb\ncd"},
};

void PrintTo(const EditCase& c, std::ostream* out) { *out << c.name; }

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
    for (const Press& press : c.keys) QTest::keyClick(edit, press.key, press.modifiers);
    EXPECT_EQ(visible(platform::text(box)), visible(c.after));
}

TEST_F(QtBackend, PastedLinesAreNewLines) {
    platform::Window* w = window();
    platform::Control* box = platform::create_text_box(w, u"Text1", {0, 0, 3000, 3000},
                                                       platform::TextBoxKind::multi_line);
    platform::set_text(box, u"a\n\nb\r\n");
    auto* edit = qobject_cast<QPlainTextEdit*>(platform::qt_testing::find_control(u"Form1", u"Text1"));
    QTextCursor cursor = edit->textCursor();
    cursor.setPosition(2);  // the empty line
    edit->setTextCursor(cursor);
    QGuiApplication::clipboard()->setText(QStringLiteral("x\ny\r\nz"));
    QTest::keySequence(edit, QKeySequence::Paste);
    EXPECT_EQ(visible(platform::text(box)), visible(u"a\nx\r\ny\r\nz\nb\r\n"));
    QTest::keySequence(edit, QKeySequence::Undo);
    EXPECT_EQ(visible(platform::text(box)), visible(u"a\n\nb\r\n"));
}

INSTANTIATE_TEST_SUITE_P(Edits, TextEdits, ::testing::ValuesIn(edit_cases),
                         [](const auto& info) { return info.param.name; });

// Undo gives back the text as it was before the edit, each line end as it was spelled;
// redo does the edit again, as it did it the first time.
struct UndoCase {
    const char* name;
    Text before;
    int from, to;  // the selection the edit acts on, in the document's characters
    Qt::Key key;
    Text edited;
};

const UndoCase undo_cases[] = {
    // A source as the editor holds it: its own line ends, then the CR LF after the last line.
    {"BackspaceJoinsLf", u"a\nb\nc\r\n", 2, 2, Qt::Key_Backspace, u"ab\nc\r\n"},
    {"DeleteJoinsLf", u"a\nb\nc\r\n", 1, 1, Qt::Key_Delete, u"ab\nc\r\n"},
    {"BackspaceJoinsCr", u"a\rb\rc\r\n", 4, 4, Qt::Key_Backspace, u"a\rbc\r\n"},
    {"DeleteJoinsCr", u"a\rb\rc\r\n", 3, 3, Qt::Key_Delete, u"a\rbc\r\n"},
    {"BackspaceJoinsEmptyLines", u"\n\n\r\n", 1, 1, Qt::Key_Backspace, u"\n\r\n"},
    // A join after an empty line takes the end the user removed, not the one before it.
    {"BackspaceAfterAnEmptyLine", u"x\n\r\ny", 3, 3, Qt::Key_Backspace, u"x\ny"},
    {"DeleteAtAnEmptyLine", u"x\n\r\ny", 2, 2, Qt::Key_Delete, u"x\ny"},
    {"DeleteJoinsTheLastCrLf", u"a\nb\r\n", 3, 3, Qt::Key_Delete, u"a\nb"},
    {"LfOnly", u"a\nb\nc", 2, 2, Qt::Key_Backspace, u"ab\nc"},
    {"CrOnly", u"a\rb\rc", 1, 1, Qt::Key_Delete, u"ab\rc"},
    {"SelectionOverSeveralEnds", u"a\nb\rc\r\nd\ne", 1, 5, Qt::Key_Delete, u"a\r\nd\ne"},
    {"TypingOverSeveralEnds", u"a\nb\rc\r\nd\ne", 1, 7, Qt::Key_X, u"ax\ne"},
    {"EnterOverAnEnd", u"a\nb\rc", 1, 2, Qt::Key_Return, u"a\r\nb\rc"},
    {"EnterSplitsMixed", u"ab\ncd\r\n", 1, 1, Qt::Key_Return, u"a\r\nb\ncd\r\n"},
};

void PrintTo(const UndoCase& c, std::ostream* out) { *out << c.name; }

class TextUndo : public QtBackend, public ::testing::WithParamInterface<UndoCase> {};

TEST_P(TextUndo, GivesBackEachLineEndAsItWas) {
    const UndoCase& c = GetParam();
    platform::Window* w = window();
    platform::Control* box = platform::create_text_box(w, u"Text1", {0, 0, 3000, 3000},
                                                       platform::TextBoxKind::multi_line);
    platform::set_text(box, c.before);
    auto* edit = qobject_cast<QPlainTextEdit*>(platform::qt_testing::find_control(u"Form1", u"Text1"));
    ASSERT_NE(edit, nullptr);
    QTextCursor cursor = edit->textCursor();
    cursor.setPosition(c.from);
    cursor.setPosition(c.to, QTextCursor::KeepAnchor);
    edit->setTextCursor(cursor);
    QTest::keyClick(edit, c.key);
    ASSERT_EQ(visible(platform::text(box)), visible(c.edited));
    for (int round = 0; round < 2; ++round) {
        QTest::keySequence(edit, QKeySequence::Undo);
        EXPECT_EQ(visible(platform::text(box)), visible(c.before)) << "undo, round " << round;
        QTest::keySequence(edit, QKeySequence::Redo);
        EXPECT_EQ(visible(platform::text(box)), visible(c.edited)) << "redo, round " << round;
    }
}

INSTANTIATE_TEST_SUITE_P(Undo, TextUndo, ::testing::ValuesIn(undo_cases),
                         [](const auto& info) { return info.param.name; });

TEST_F(QtBackend, UndoAfterSeveralEditsGivesBackEveryEnd) {
    platform::Window* w = window();
    platform::Control* box = platform::create_text_box(w, u"Text1", {0, 0, 3000, 3000},
                                                       platform::TextBoxKind::multi_line);
    const Text before = u"1\n2\r3\n4\r\n5\n6\r\n";
    const Text after = u"12\r3z\r\n4\r\n5\n6\r\n";
    platform::set_text(box, before);
    auto* edit = qobject_cast<QPlainTextEdit*>(platform::qt_testing::find_control(u"Form1", u"Text1"));
    QTextCursor cursor = edit->textCursor();
    cursor.setPosition(2);  // the start of "2"
    edit->setTextCursor(cursor);
    // Two joins, a typed character and a new line, each its own step.
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClick(edit, Qt::Key_Down);  // to the end of "3"
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClick(edit, Qt::Key_Z);
    QTest::keyClick(edit, Qt::Key_Return);
    ASSERT_EQ(visible(platform::text(box)), visible(after));
    while (edit->document()->isUndoAvailable()) QTest::keySequence(edit, QKeySequence::Undo);
    EXPECT_EQ(visible(platform::text(box)), visible(before));
    while (edit->document()->isRedoAvailable()) QTest::keySequence(edit, QKeySequence::Redo);
    EXPECT_EQ(visible(platform::text(box)), visible(after));
}

// As in a Windows edit box, a tab reaches the next multiple of 8 characters of the box's
// own font: where the ninth character of a line without tabs stands (and, set to 4, where
// the fifth does).
TEST_F(QtBackend, TabsStopEveryEightCharactersOfTheEditorsFont) {
    platform::Window* w = window();
    const platform::Font font{u"ＭＳ ゴシック", 9, 128};
    platform::Control* box = platform::create_text_box(w, u"Text1", {0, 0, 7000, 3000},
                                                       platform::TextBoxKind::multi_line, &font);
    platform::set_text(box, u"\tX\r\nabc\tX\r\nabcdefgh\tX\r\n\t\tX\r\n0123456789abcdefX");
    auto* edit = qobject_cast<QPlainTextEdit*>(platform::qt_testing::find_control(u"Form1", u"Text1"));
    const auto x_of = [edit](int line, int position) {
        const QTextBlock block = edit->document()->findBlockByNumber(line);
        edit->document()->documentLayout()->blockBoundingRect(block);  // lays the line out
        return block.layout()->lineForTextPosition(position).cursorToX(position);
    };
    for (int stops : {8, 4}) {
        platform::set_tab_stops(box, stops);
        EXPECT_GT(x_of(4, stops), x_of(4, stops - 1));
        EXPECT_NEAR(x_of(0, 1), x_of(4, stops), 0.5) << stops;
        EXPECT_NEAR(x_of(1, 4), x_of(4, stops), 0.5) << stops;
        EXPECT_NEAR(x_of(2, 9), x_of(4, 8 + stops), 0.5) << stops;
        EXPECT_NEAR(x_of(3, 2), x_of(4, 2 * stops), 0.5) << stops;
    }
}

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
