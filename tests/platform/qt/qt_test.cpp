// The Qt backend on its own: what the scenario suite cannot see from outside (exact text
// round trips, twips, menus, tab order, window flags, closing) through the real widgets.
#include "core/source_file.h"
#include "platform/platform.h"
#include "tests/support/qt/qt_testing.h"
#include "tests/support/qt/input.h"
#include "platform/posix/mounts.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <filesystem>
#include <new>
#include <fstream>
#include <csignal>
#include <spawn.h>
#include <chrono>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>

// Passed to posix_spawn so that child processes inherit this process's environment, including the
// QT_QPA_PLATFORM value main sets.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using platform::Text;

// Readable failure output for UTF-16 texts.
std::string visible(const Text& text) {
    // Readable form for diffs: printable ASCII as is, every other unit as <XXXX>.
    std::string out;
    for (char16_t c : text) {
        if (c >= 0x20 && c < 0x7f) {
            out += char(c);
        } else {
            char hex[12];
            std::snprintf(hex, sizeof hex, "<%04X>", unsigned(c));
            out += hex;
        }
    }
    return out;
}

// Resets the backend after each test. window() makes the Form1 main window at 7815 × 4995 twips.
class QtBackend : public ::testing::Test {
protected:
    void TearDown() override { platform::qt_testing::reset(); }

    platform::Window* window(platform::Frame frame = platform::Frame::sizable,
                             platform::WindowEvents events = {}) {
        return platform::create_window({u"Form1", u"caption", {7815, 4995}, frame},
                                       std::move(events));
    }
};

// ---- Text boxes give back exactly what they were given.

struct TextCase {
    // Name used in the generated test names.
    const char* name;
    Text text;
};

// Cases cover each mix of line ends, surrogates, Unicode separators and control characters.
// "TabsAndNul" is built with an explicit length of 7, so the embedded NUL stays in the text
// instead of ending it.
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

// Each case runs in both a single-line and a multi-line box: Combine gives 18 × 2 = 36 tests.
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
    // Another text is set first, so the check proves that set_text replaces the old text rather
    // than leaving or appending to it.
    platform::set_text(box, u"something else\r\nbefore");
    platform::set_text(box, c.text);
    // Comparing visible() forms gives readable diffs; the next check compares the raw texts.
    EXPECT_EQ(visible(platform::text(box)), visible(c.text));
    // Reading twice changes nothing.
    EXPECT_EQ(platform::text(box), c.text);
}

INSTANTIATE_TEST_SUITE_P(Texts, TextRoundTrip,
                         ::testing::Combine(::testing::ValuesIn(text_cases), ::testing::Bool()),
                         [](const auto& info) {
                             // The name is the case name plus the box kind, for example
                             // "CrLfMultiLine".
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "MultiLine" : "SingleLine");
                         });

// Builds 50000 lines that cycle through five endings. For example, i = 7 appends "line ", a
// no-break space, '7' and a lone CR.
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
    // EXPECT_TRUE on == keeps a failure from printing the whole large text.
    EXPECT_TRUE(platform::text(box) == text);
}

// After set_text, the caller's string is overwritten with '#' of the same length. The box must
// still give back the kept original.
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
    // Name used in the generated test name.
    const char* name;
    Text before;
    // Each line break, CR LF included, counts as one character. In "a\nb\rc\r\nd", position 3 is
    // the lone CR after b.
    int position;  // where the cursor goes, in the document's characters
    Qt::Key key;
    Text after;
};

// Examples: in BackspaceJoinsMixed, position 3 is just after the CR, so Backspace removes only
// that CR. EnterInMixed inserts CR LF because the text mixes its ends.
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
    // The cursor is placed through the QPlainTextEdit itself, and the key then goes to that same
    // widget.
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

// Checks that the box does not wrap, shows both scroll bars always, and keeps every line, in a
// 9-point fixed font that also covers Japanese.
TEST_F(QtBackend, TheEditorDoesNotWrapAndShowsBothScrollBarsInAJapaneseFixedFont) {
    platform::Window* w = window();
    const platform::Font font{u"ＭＳ ゴシック", 9, 128};
    platform::create_text_box(w, u"Text1", {0, 0, 3000, 3000}, platform::TextBoxKind::multi_line, &font);
    auto* edit = qobject_cast<QPlainTextEdit*>(platform::qt_testing::find_control(u"Form1", u"Text1"));
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_EQ(edit->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(edit->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    // In Qt, a maximum block count of 0 means no limit, so no lines are dropped.
    EXPECT_EQ(edit->maximumBlockCount(), 0);
    EXPECT_EQ(edit->font().pointSize(), 9);
    // Where the face asked for is missing, a Japanese face whose Latin letters are all
    // one width (CJK faces are not "fixed pitch" to fontconfig: their kana are wider).
    const QFontInfo used(edit->font());
    const QFontMetrics metrics(edit->font());
    // The face used must have the katakana glyph. Equal advances for 'i' and 'W' show that its
    // Latin letters are all one width.
    EXPECT_TRUE(metrics.inFont(QChar(u'ソ'))) << used.family().toStdString();
    EXPECT_EQ(metrics.horizontalAdvance(QLatin1Char('i')), metrics.horizontalAdvance(QLatin1Char('W')))
        << used.family().toStdString();
}

// ---- Geometry in twips

TEST_F(QtBackend, TwipsBecomePixelsAtTheScreensLogicalDpi) {
    // The offscreen screen has 96 dpi: 15 twips a pixel, the rest rounded to the nearest.
    const double dpi = QGuiApplication::primaryScreen()->logicalDotsPerInch();
    // The expected rectangles below are 96-dpi figures, so other screens skip this test.
    if (dpi != 96.0) GTEST_SKIP() << "the figures below are for 96 dpi, this screen has " << dpi;
    platform::Window* w = window();
    // Each place in twips maps to pixels by dividing by 15 and rounding: 2760 → 184, 1815 → 121,
    // 7815 → 521, 4995 → 333.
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
        // Names the buttons Command1 to Command4 in case order.
        const Text name = u"Command" + Text(1, char16_t(u'1' + n++));
        platform::create_button(w, name, c.place, u"x", nullptr);
        EXPECT_EQ(platform::qt_testing::find_control(u"Form1", name)->geometry(), c.pixels);
    }
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    const platform::Size s = platform::screen_size();
    // At 96 dpi, the screen size in twips is exactly its size in pixels times 15.
    EXPECT_EQ(s.width, screen.width() * 15);
    EXPECT_EQ(s.height, screen.height() * 15);
}

// set_size keeps the twips it was given. 4295 twips is 286.33 pixels, yet it reads back as 4295.
// Negative sizes read back as 0. Once the widget's pixels change, the size comes from the pixels:
// 20 × 10 px at 96 dpi gives 300 × 150 twips.
TEST_F(QtBackend, AControlGivesBackTheTwipsItWasSizedToUntilItsPixelsChange) {
    platform::Window* w = window();
    platform::Control* box = platform::create_text_box(w, u"Text1", {0, 0, 3000, 3000},
                                                       platform::TextBoxKind::multi_line);
    platform::set_size(box, 7665, 4295);  // 4295 is no whole number of pixels at 96 dpi
    EXPECT_EQ(platform::size(box).width, 7665);
    EXPECT_EQ(platform::size(box).height, 4295);
    platform::set_size(box, -150, -700);
    EXPECT_EQ(platform::size(box).width, 0);
    EXPECT_EQ(platform::size(box).height, 0);
    QWidget* edit = platform::qt_testing::find_control(u"Form1", u"Text1");
    edit->resize(20, 10);
    const double dpi = QGuiApplication::primaryScreen()->logicalDotsPerInch();
    EXPECT_EQ(platform::size(box).width, qRound(20 * 1440.0 / dpi));
    EXPECT_EQ(platform::size(box).height, qRound(10 * 1440.0 / dpi));
}

// The central widget alone has the designed size, below the menu bar. The outer size is the frame
// geometry in twips. move_window places the frame's top-left corner: at 96 dpi, 1500 → 100 px and
// 3000 → 200 px.
TEST_F(QtBackend, AMainWindowsClientAreaIsTheDesignedSizeBelowItsMenuBar) {
    platform::Window* w = window();
    platform::set_menu(w, {{u"menu_file", u"file", {{u"menu_new", u"new", nullptr}}}});
    platform::show_window(w);
    auto* main = qobject_cast<QMainWindow*>(platform::qt_testing::find_window(u"Form1"));
    const double dpi = QGuiApplication::primaryScreen()->logicalDotsPerInch();
    EXPECT_EQ(main->centralWidget()->size(),
              QSize(qRound(7815 * dpi / 1440.0), qRound(4995 * dpi / 1440.0)));
    const platform::Size outer = platform::outer_size(w);
    EXPECT_EQ(outer.width, qRound(main->frameGeometry().width() * 1440.0 / dpi));
    EXPECT_EQ(outer.height, qRound(main->frameGeometry().height() * 1440.0 / dpi));
    platform::move_window(w, 1500, 3000);
    EXPECT_EQ(main->frameGeometry().topLeft(), QPoint(qRound(1500 * dpi / 1440.0), qRound(3000 * dpi / 1440.0)));
}

// The first WindowEvents member counts resizes. Showing the window does not fire it, and growing
// by 20 × 20 fires it once. A move, or a resize to the same size, fires nothing.
TEST_F(QtBackend, ResizeFiresWhenTheSizeChangesAndNotOnAMove) {
    int resizes = 0;
    platform::Window* w = window(platform::Frame::sizable, {[&] { ++resizes; }, nullptr});
    platform::show_window(w);
    QWidget* main = platform::qt_testing::find_window(u"Form1");
    EXPECT_EQ(resizes, 0);
    main->resize(main->size() + QSize(20, 20));
    EXPECT_EQ(resizes, 1);
    platform::move_window(w, 300, 300);
    main->resize(main->size());
    EXPECT_EQ(resizes, 1);
}

// ---- Menus

TEST_F(QtBackend, MenusCarryTheirCaptionsExactlyWithoutKeys) {
    // Checks the menu through the real widgets: captions, object names, ampersands shown as
    // themselves, no shortcuts, and callbacks run in trigger order.
    platform::Window* w = window();
    std::vector<Text> clicked;
    const auto item = [&](Text name, Text caption) {
        return platform::MenuItem{name, caption, [&clicked, name] { clicked.push_back(name); }};
    };
    platform::set_menu(w, {{u"menu_file", u"file", {item(u"menu_new", u"new"), item(u"menu_amp", u"a&b")}},
                           {u"menu_compile", u"compile", {item(u"menu_dos_prompt", u"dos prompt")}}});
    auto* main = qobject_cast<QMainWindow*>(platform::qt_testing::find_window(u"Form1"));
    const QList<QAction*> titles = main->menuBar()->actions();
    ASSERT_EQ(titles.size(), 2);
    EXPECT_EQ(titles[0]->text(), "file");
    EXPECT_EQ(titles[1]->text(), "compile");
    EXPECT_EQ(titles[0]->menu()->objectName(), "menu_file");
    const QList<QAction*> items = titles[0]->menu()->actions();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0]->objectName(), "menu_new");
    EXPECT_EQ(items[0]->text(), "new");
    // '&' is shown as itself, so it makes no access key.
    EXPECT_EQ(items[1]->text(), "a&&b");
    EXPECT_TRUE(QKeySequence::mnemonic(items[1]->text()).isEmpty());
    for (QAction* a : items) EXPECT_TRUE(a->shortcut().isEmpty());
    items[1]->trigger();
    titles[1]->menu()->actions()[0]->trigger();
    EXPECT_EQ(clicked, (std::vector<Text>{u"menu_amp", u"menu_dos_prompt"}));
}

// ---- The picker's frame, buttons and tab order

platform::Window* picker(std::vector<Text>* clicks = nullptr) {
    // Form2 is a tool window of 4680 × 3510 twips. Its controls are created in the order the tab
    // test expects, and each callback records its name only when `clicks` is given.
    platform::Window* w = platform::create_window({u"Form2", u"file open", {4680, 3510}, platform::Frame::tool}, {});
    auto record = [clicks](Text what) {
        return [clicks, what] {
            if (clicks) clicks->push_back(what);
        };
    };
    platform::create_text_box(w, u"Text1", {120, 120, 4455, 270}, platform::TextBoxKind::single_line);
    platform::create_button(w, u"Command1", {2760, 480, 855, 255}, u"OK", record(u"Command1"));
    platform::create_button(w, u"Command2", {3720, 480, 855, 255}, u"cansel", record(u"Command2"));
    platform::create_drive_list(w, u"Drive1", {2760, 840, 1815, 300}, record(u"Drive1"));
    platform::create_folder_list(w, u"Dir1", {2760, 1200, 1815, 2190}, record(u"Dir1"), nullptr);
    platform::create_file_list(w, u"File1", {120, 480, 2535, 2970}, record(u"File1.click"),
                               record(u"File1.dblclick"));
    return w;
}

// The picker is a fixed-size, parentless tool window with only a close button, and it stays open
// after the main window closes.
TEST_F(QtBackend, APickerIsAFixedToolWindowOfItsOwn) {
    platform::Window* main = window();
    platform::Window* dialog = picker();
    platform::show_window(main);
    platform::show_window(dialog);
    QWidget* form2 = platform::qt_testing::find_window(u"Form2");
    const Qt::WindowFlags flags = form2->windowFlags();
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Tool);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(form2->parentWidget(), nullptr);
    EXPECT_EQ(form2->minimumSize(), form2->maximumSize());
    const double dpi = QGuiApplication::primaryScreen()->logicalDotsPerInch();
    EXPECT_EQ(form2->size(), QSize(qRound(4680 * dpi / 1440.0), qRound(3510 * dpi / 1440.0)));
    // It outlives the main window.
    platform::close_window(main);
    EXPECT_TRUE(platform::is_visible(dialog));
    EXPECT_FALSE(platform::qt_testing::program_ended());
}

// Tab visits the six controls in creation order and wraps back to Text1. Return and Escape click
// nothing, because no button is default.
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
    QTest::keyClick(first, Qt::Key_Return);
    QTest::keyClick(first, Qt::Key_Escape);
    EXPECT_TRUE(clicks.empty());
    EXPECT_TRUE(platform::is_visible(w));
}

// The caption "a&b" comes back with its '&', and the widget's text has no mnemonic.
TEST_F(QtBackend, AButtonsCaptionComesBackAsGiven) {
    platform::Window* w = window();
    platform::Control* b = platform::create_button(w, u"Command1", {0, 0, 900, 300}, u"a&b", nullptr);
    EXPECT_EQ(platform::text(b), u"a&b");
    EXPECT_TRUE(QKeySequence::mnemonic(
                    qobject_cast<QPushButton*>(platform::qt_testing::find_control(u"Form1", u"Command1"))->text())
                    .isEmpty());
}

// ---- Closing

TEST_F(QtBackend, ClosedRunsOnceWithTheHandleStillValidHoweverTheWindowCloses) {
    // Runs once for close_window and once for the close box. The closed callback reads the text
    // box, so the control must still be readable when the callback runs.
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
        // Reset inside the loop, so the second round starts with a fresh Form1 and no ended state.
        // The closed count must not rise during the reset.
        platform::qt_testing::reset();
        EXPECT_EQ(closed, 1);
    }
}

// end_program fires each window's closed callback, including the never-shown Form2, and leaves no
// windows.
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
    // The child is this same program with the flag that makes it run one tool window under its own
    // QApplication.
    ASSERT_EQ(::posix_spawn(&child, self, nullptr, nullptr, argv, environ), 0);
    // Polls up to 300 × 100 ms = 30 s. qWait keeps this process's event loop running while it
    // waits.
    int status = 0;
    // Bounded, so that a run() that never returns fails instead of hanging the suite.
    for (int i = 0; i < 300 && ::waitpid(child, &status, WNOHANG) == 0; ++i) QTest::qWait(100);
    // If the child is still running, it is killed and reaped before the failure, so the process
    // does not linger.
    if (::waitpid(child, &status, WNOHANG) == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        FAIL() << "run() did not return after its last window closed";
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// ---- Messages

TEST_F(QtBackend, AMessageHasItsCaptionTextAndOkAloneAndHoldsTheCallerUntilDismissed) {
    // A zero-delay timer inside show_message's modal loop reads the box and presses OK. `icon`
    // starts as Warning, so NoIcon proves the box was read.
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
    platform::show_message(u"MAVO", u"compiler setup をして下さい <b>");
    EXPECT_EQ(title, "MAVO");
    EXPECT_EQ(text, QString::fromUtf8("compiler setup をして下さい <b>"));
    EXPECT_EQ(icon, QMessageBox::NoIcon);
    EXPECT_EQ(buttons.size(), 1);
}

TEST_F(QtBackend, WhileAMessageShowsAButtonOfAnotherWindowDoesNothing) {
    int pressed = 0;
    platform::Window* main = window();
    platform::Window* dialog = platform::create_window({u"Form4", u"setup", {3000, 1500}, platform::Frame::tool}, {});
    platform::create_button(dialog, u"Command1", {120, 120, 1800, 600}, u"OK", [&] { ++pressed; });
    platform::show_window(dialog);
    platform::show_window(main);
    QWidget* button = platform::qt_testing::find_control(u"Form4", u"Command1");
    // Clicks are sent to the window's QWindow, so they pass through modal blocking as real clicks
    // do.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(button->window()));
    // Through the window, as the window system delivers a click (a click sent to the
    // widget itself would pass by any modal box).
    QWindow* window = button->window()->windowHandle();
    const QPoint centre = button->mapTo(button->window(), button->rect().center());
    // The click reaches the button when no message shows: the test can see a press.
    QTest::mouseClick(window, Qt::LeftButton, {}, centre);
    ASSERT_EQ(pressed, 1);

    bool answered = false;
    // Runs inside the message's loop: the click is sent while the box is modal, then the box is
    // closed.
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

TEST_F(QtBackend, OutOfMemoryInAHandlerRunsTheHandlerForItAndTheProgramGoesOn) {
    int told = 0, clicked = 0;
    // The first click throws bad_alloc and must reach this handler once. The second click, with
    // fail false, runs normally.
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
    // Cleared because the handler refers to `told`, which ends with this test.
    platform::set_out_of_memory_handler({});
}

// ---- The lists

class Lists : public QtBackend {
protected:
    // Builds a temporary tree: folders src/deep, a non-ASCII folder and a hidden folder; files
    // b.txt, A.cpp, .hidden and src/x.cpp; a FIFO; and a symlink to b.txt. It then makes the tree
    // the working folder, where the lists start.
    void SetUp() override {
        char pattern[] = "/tmp/mavo-qt-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
        saved = fs::current_path();
        fs::create_directories(root / "src" / "deep");
        fs::create_directories(root / "ソ");
        fs::create_directories(root / ".hidden_folder");
        // Each temporary ofstream writes "x" and closes at the end of the statement.
        for (const char* f : {"b.txt", "A.cpp", ".hidden", "src/x.cpp"}) std::ofstream(root / f) << "x";
        ::mkfifo((root / "pipe").c_str(), 0644);
        fs::create_symlink(root / "b.txt", root / "link.txt");
        fs::current_path(root);
    }
    // The backend is reset first, so its widgets are gone before the working folder is restored
    // and the tree is removed.
    void TearDown() override {
        QtBackend::TearDown();
        fs::current_path(saved);
        fs::remove_all(root);
    }
    // Item texts in list order.
    static QStringList names(QListWidget* list) {
        QStringList n;
        for (int i = 0; i < list->count(); ++i) n << list->item(i)->text();
        return n;
    }
    fs::path root, saved;
};

// Only A.cpp, b.txt and link.txt are listed: the FIFO, the hidden file and the folders are left
// out. Item 1 is b.txt.
TEST_F(Lists, TheFileListShowsOrdinaryFilesAndSelectsByClick) {
    std::vector<Text> clicks;
    platform::Window* w = picker(&clicks);
    platform::show_window(w);
    auto* list = qobject_cast<QListWidget*>(platform::qt_testing::find_control(u"Form2", u"File1"));
    EXPECT_EQ(names(list).join('|').toStdString(), "A.cpp|b.txt|link.txt");
    QListWidgetItem* b = list->item(1);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(b).center());
    EXPECT_EQ(clicks, std::vector<Text>{u"File1.click"});
    EXPECT_TRUE(b->isSelected());
    // Double-clicking the same item adds a dblclick as the last callback.
    qt_input::double_click(list->viewport(), list->visualItemRect(b).center());
    EXPECT_EQ(clicks.back(), u"File1.dblclick");
    // The arrow keys choose a file as a click does; a key that moves nothing clicks nothing.
    clicks.clear();
    // Down moves from b.txt to link.txt and clicks. A second Down at the last item moves nothing,
    // so there is still exactly one click.
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(list->currentItem()->text(), "link.txt");
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(clicks, std::vector<Text>{u"File1.click"});
}

TEST_F(Lists, TheFolderListShowsTheTreeDownToItsFolderAndOpensOnActivation) {
    std::vector<Text> clicks;
    platform::Window* w = picker(&clicks);
    platform::show_window(w);
    auto* tree = qobject_cast<QTreeWidget*>(platform::qt_testing::find_control(u"Form2", u"Dir1"));
    QStringList shown;
    // Only items with a non-empty visual rectangle count, so children of collapsed branches are
    // left out.
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        if (!tree->visualItemRect(*it).isEmpty()) shown << (*it)->text(0);
    }
    // Expected: "/", each part of the temporary root path (for example "tmp" and
    // "mavo-qt-test-…"), then the root's visible children src and ソ. The hidden folder is absent,
    // and deep is hidden because src is collapsed.
    QStringList expected{"/"};
    expected << QString::fromStdString(root.string()).split('/', Qt::SkipEmptyParts);
    expected << "src" << QString::fromUtf8("ソ");
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(tree->currentItem()->text(0), QString::fromStdString(root.filename().string()));

    // child(0) is src, the first of the current folder's children.
    QTreeWidgetItem* src = tree->currentItem()->child(0);
    tree->scrollToItem(src);
    qt_input::double_click(tree->viewport(), tree->visualItemRect(src).center());
    // Lets any events queued by the activation run before the checks.
    QCoreApplication::processEvents();
    EXPECT_EQ(clicks, std::vector<Text>{u"Dir1"});
    ASSERT_EQ(tree->currentItem()->text(0), "src");
    ASSERT_EQ(tree->currentItem()->childCount(), 1);
    EXPECT_EQ(tree->currentItem()->child(0)->text(0), "deep");
}

// An empty path, a missing name and a regular file are each refused by both calls, and the folder
// stays where it was. A relative path resolves against the current folder, so "src/deep/.."
// becomes here + "/src".
TEST_F(Lists, AFolderThatCannotBeReadLeavesTheListsAsTheyWere) {
    platform::Window* w = platform::create_window({u"Form2", u"x", {4680, 3510}, platform::Frame::tool}, {});
    platform::Control* dir = platform::create_folder_list(w, u"Dir1", {0, 0, 1800, 2000}, nullptr, nullptr);
    platform::Control* files = platform::create_file_list(w, u"File1", {0, 0, 1800, 2000}, nullptr, nullptr);
    const Text here = platform::folder_path(dir);
    for (const Text& bad : {Text(), Text(u"missing"), Text(u"b.txt")}) {
        EXPECT_FALSE(platform::set_folder_path(dir, bad)) << visible(bad);
        EXPECT_FALSE(platform::set_file_list_path(files, bad)) << visible(bad);
        EXPECT_EQ(platform::folder_path(dir), here);
    }
    EXPECT_TRUE(platform::set_folder_path(dir, u"src/deep/.."));
    EXPECT_EQ(platform::folder_path(dir), here + u"/src");
    EXPECT_TRUE(platform::set_folder_path(dir, u"/"));
    EXPECT_EQ(platform::folder_path(dir), u"/");
}

// A folder and a file whose names are not UTF-8 (Latin-1 bytes, a Shift_JIS name with a
// 0x5C trail byte) are listed, entered, clicked, opened and saved; the names and the
// content keep their bytes.
TEST_F(Lists, NamesThatAreNotUtf8AreListedOpenedAndSaved) {
    const std::string folder_name = "caf\xE9";
    const std::string file_name = "\x83\x5C\x81\x5B\x83\x58.cpp";  // ソース.cpp in Shift_JIS
    const std::string content = "// \x83\x5C\x95\x5C\r\n\xED\x40\r\n";
    const fs::path folder = root / folder_name;
    // The folder and file are created with raw bytes, so their names on disk are not valid UTF-8.
    fs::create_directory(folder);
    std::ofstream(folder / file_name, std::ios::binary) << content;

    int changes = 0;
    platform::Window* w = platform::create_window({u"Form2", u"x", {4680, 3510}, platform::Frame::tool}, {});
    platform::Control* dir = platform::create_folder_list(w, u"Dir1", {0, 0, 1800, 3000}, [&] { ++changes; }, nullptr);
    platform::Control* files = platform::create_file_list(w, u"File1", {1900, 0, 1800, 3000}, nullptr, nullptr);
    platform::show_window(w);
    auto* tree = qobject_cast<QTreeWidget*>(platform::qt_testing::find_control(u"Form2", u"Dir1"));
    QTreeWidgetItem* item = nullptr;
    for (int i = 0; i < tree->currentItem()->childCount(); ++i)
        if (tree->currentItem()->child(i)->text(0).startsWith(QStringLiteral("caf"))) item = tree->currentItem()->child(i);
    ASSERT_TRUE(item) << "the folder is not listed";
    // The byte 0xE9, which is not valid UTF-8, shows as U+DCE9 (0xDC00 plus the byte), so the name
    // can be turned back into the same bytes.
    EXPECT_EQ(item->text(0), QString(QStringLiteral("caf")) + QChar(0xDCE9));
    tree->scrollToItem(item);
    qt_input::double_click(tree->viewport(), tree->visualItemRect(item).center());
    QCoreApplication::processEvents();
    // Double-clicking the folder fires the folder list's change callback once.
    EXPECT_EQ(changes, 1);
    const Text entered = platform::folder_path(dir);
    // Pointed at the entered folder, the file list shows just the one file.
    ASSERT_TRUE(platform::set_file_list_path(files, entered));
    auto* list = qobject_cast<QListWidget*>(platform::qt_testing::find_control(u"Form2", u"File1"));
    ASSERT_EQ(list->count(), 1);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
    // The full path is built from the entered folder and the file the click selected.
    const Text path = entered + u"/" + platform::selected_file(files);

    core::SourceEncoding encoding;
    const std::optional<Text> read = core::load_source(path, &encoding);
    ASSERT_TRUE(read);
    // The first seven units are the comment prefix, two decoded characters and CR LF.
    EXPECT_EQ(read->substr(0, 7), u"// ソ表\r\n");
    ASSERT_TRUE(core::write_source(path, *read, encoding));
    std::ifstream in(folder / file_name, std::ios::binary);
    // After saving, the file holds the original bytes followed by one more CR LF.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), content + "\r\n");
    // Exactly one entry remains in the folder, so the save leaves no extra file behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

TEST_F(Lists, TheDriveListShowsMountPointsRootFirstAndStartsAtTheWorkingFolders) {
    int changes = 0;
    platform::Window* w = platform::create_window({u"Form2", u"x", {4680, 3510}, platform::Frame::tool}, {});
    // The change callback counts events; no path in this test may fire it.
    platform::Control* drives = platform::create_drive_list(w, u"Drive1", {0, 0, 1800, 300}, [&] { ++changes; });
    auto* combo = qobject_cast<QComboBox*>(platform::qt_testing::find_control(u"Form2", u"Drive1"));
    ASSERT_GE(combo->count(), 1);
    EXPECT_EQ(combo->itemText(0), "/");
    const Text drive = platform::drive(drives);
    const QString root_text = QString::fromStdString(root.string());
    const QString d = QString::fromStdU16String(drive);
    // The current drive is "/" or a mount point that is a leading folder of the temporary root.
    EXPECT_TRUE(d == "/" || root_text.startsWith(d + "/")) << d.toStdString();
    for (int i = 0; i < combo->count(); ++i)
        EXPECT_FALSE(combo->itemText(i).startsWith("/proc")) << combo->itemText(i).toStdString();
    // Picking the drive shown is no change; set_drive fires nothing.
    emit combo->activated(combo->currentIndex());
    platform::set_drive(drives, u"/");
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(platform::drive(drives), u"/");
}

// ---- A mount whose server stopped answering (a stalled NFS or sshfs mount)

#ifdef MAVO_STALLED_FUSE
class StalledMount : public QtBackend {
protected:
    // Skips without root or /dev/fuse. Otherwise it starts the stalled server on a fresh mount
    // point, with the FUSE options -f (foreground) and -s (single thread), and polls up to 100 ×
    // 50 ms = 5 s for the mount to appear.
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a FUSE file system";
        if (::access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "/dev/fuse is missing";
        char pattern[] = "/tmp/mavo-qt-stalled-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        holder = pattern;
        point = holder / "stalled";
        fs::create_directory(point);
        const char* argv[] = {MAVO_STALLED_FUSE, "-f", "-s", point.c_str(), nullptr};
        ASSERT_EQ(::posix_spawn(&server, MAVO_STALLED_FUSE, nullptr, nullptr, const_cast<char**>(argv), environ), 0);
        for (int i = 0; i < 100 && !mounted(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!mounted()) GTEST_SKIP() << "the FUSE mount was refused here";
        // A hang fails the test instead of stopping the run.
        ::alarm(60);
    }
    // Cancels the alarm and resets the backend, then kills and reaps the server. A lazy
    // (MNT_DETACH) unmount follows, and removal uses an error_code so that it does not throw.
    void TearDown() override {
        ::alarm(0);
        QtBackend::TearDown();
        if (server > 0) {
            ::kill(server, SIGKILL);
            ::waitpid(server, nullptr, 0);
            ::umount2(point.c_str(), MNT_DETACH);
        }
        std::error_code error;
        fs::remove_all(holder, error);
    }
    // True once the point's exact path appears among the mount points.
    bool mounted() {
        const auto points = platform::posix::mount_points();
        return std::find(points.begin(), points.end(), point.string()) != points.end();
    }

    fs::path holder, point;
    pid_t server = 0;
};

// Both calls must return false within 10 seconds in total, and the folder list must stay where it
// was.
TEST_F(StalledMount, IsListedAsADriveAndRefusedWhenChosenWithoutAHang) {
    platform::Window* w = platform::create_window({u"Form2", u"x", {4680, 3510}, platform::Frame::tool}, {});
    platform::create_drive_list(w, u"Drive1", {0, 0, 1800, 300}, nullptr);
    platform::Control* dir = platform::create_folder_list(w, u"Dir1", {0, 0, 1800, 2000}, nullptr, nullptr);
    platform::Control* files = platform::create_file_list(w, u"File1", {0, 0, 1800, 2000}, nullptr, nullptr);
    auto* combo = qobject_cast<QComboBox*>(platform::qt_testing::find_control(u"Form2", u"Drive1"));
    // The stalled mount must appear among the drive list's entries.
    ASSERT_NE(combo->findText(QString::fromStdString(point.string())), -1) << "the mount is one of the drives";

    const Text stalled = QString::fromStdString(point.string()).toStdU16String();
    const Text before = platform::folder_path(dir);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(platform::set_folder_path(dir, stalled));
    EXPECT_FALSE(platform::set_file_list_path(files, stalled + u"/sub"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(platform::folder_path(dir), before);
}
#endif

}  // namespace
