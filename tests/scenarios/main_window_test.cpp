// The main window: start, layout, menu, new, compile, dos prompt and end.
#include "tests/scenarios/scenario.h"

namespace scenarios {
namespace {

// With no mavo.ini the reminder comes first, and main_window_visible is false, so it was shown
// before Form1 appeared. Form1 is still open afterwards, so the reminder does not stop the start.
TEST_F(Scenario, StartWithoutSettingsRemindsBeforeTheWindowShows) {
    d->start();
    const auto messages = d->take_messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].caption, u"MAVO");
    EXPECT_EQ(messages[0].text, setup_reminder);
    EXPECT_FALSE(messages[0].main_window_visible);
    EXPECT_TRUE(is_open(u"Form1"));
}

// Sizes and positions are in twips. Centring means the left edge is (screen width − outer width) /
// 2, and the same for the top. The fake's screen is 1280 × 1024 pixels, which is 19200 × 15360
// twips.
TEST_F(Scenario, StartShowsAnEmptyCentredEditor) {
    start_set_up();
    EXPECT_EQ(d->caption(u"Form1"), main_caption);
    EXPECT_EQ(d->text(u"Form1", u"Text1"), u"");
    const Size screen = d->screen_size();
    const Size outer = d->outer_size(u"Form1");
    const Point at = d->position(u"Form1");
    // One pixel of rounding at most.
    EXPECT_NEAR(at.x, (screen.width - outer.width) / 2.0, 15);
    EXPECT_NEAR(at.y, (screen.height - outer.height) / 2.0, 15);
    EXPECT_EQ(d->open_windows(), std::vector<Text>{u"Form1"});
}

TEST_F(Scenario, TheEditorFollowsTheWindowsSize) {
    start_set_up();
    const Size outer = d->outer_size(u"Form1");
    const Size editor = d->control_size(u"Form1", u"Text1");
    // The editor keeps a fixed margin inside the outer frame: 150 twips across and 700 down. The
    // tolerance of 15 twips is one pixel in the fake.
    EXPECT_NEAR(editor.width, outer.width - 150, 15);
    EXPECT_NEAR(editor.height, outer.height - 700, 15);

    // resize_by fires the window's resize event, so the editor must grow by exactly what the
    // window grew.
    d->resize_by(u"Form1", 300, 300);
    const Size grown = d->control_size(u"Form1", u"Text1");
    EXPECT_NEAR(grown.width, editor.width + 300, 15);
    EXPECT_NEAR(grown.height, editor.height + 300, 15);
}

TEST_F(Scenario, AWindowTooSmallGivesTheEditorNoSizeNeverANegativeOne) {
    start_set_up();
    const Size outer = d->outer_size(u"Form1");
    // Shrinking by the whole outer size would leave the editor at −150 × −700 without a clamp. The
    // expected sizes take max(0, …) of what the host kept.
    d->resize_by(u"Form1", -outer.width, -outer.height);
    // A host may keep a window above some least size; the rule holds on what it kept.
    const Size now = d->outer_size(u"Form1");
    const Size editor = d->control_size(u"Form1", u"Text1");
    EXPECT_NEAR(editor.width, std::max(0, now.width - 150), 15);
    EXPECT_NEAR(editor.height, std::max(0, now.height - 700), 15);
    EXPECT_GE(editor.width, 0);
    EXPECT_GE(editor.height, 0);
    EXPECT_TRUE(is_open(u"Form1"));
}

TEST_F(Scenario, NewEmptiesTheEditorAndForgetsTheSource) {
    // a.cpp exists before the start, so the open dialog's file list shows it to click.
    d->write_file(in(work(), u"a.cpp"), "x\r\n");
    start_set_up();
    d->choose_menu(u"file", u"open");
    d->click_file(u"Form2", u"a.cpp");
    d->press(u"Form2", u"Command1");
    ASSERT_EQ(d->text(u"Form1", u"Text1"), u"x\r\n");

    d->choose_menu(u"file", u"new");
    EXPECT_EQ(d->caption(u"Form1"), main_caption);
    EXPECT_EQ(d->text(u"Form1", u"Text1"), u"");
    // After new, compile must ask for a save again, and a.cpp keeps its old bytes. This shows that
    // new dropped the path as well as the text.
    d->choose_menu(u"compile", u"compile");
    EXPECT_EQ(message_texts(), std::vector<Text>{save_first});
    EXPECT_EQ(d->read_file(in(work(), u"a.cpp")), "x\r\n");
}

TEST_F(Scenario, CompileSavesAndStartsTheCompilerInItsFolder) {
    const Text bin = in(work(), u"bin");
    const Text compiler = in(bin, u"bcc32.exe");
    d->make_folder(bin);
    d->install_compiler(compiler);
    start_set_up(compiler);
    const Text source = in(work(), u"hello world.cpp");

    // The text is changed after the save, so compile must write the latest text. The file gains a
    // trailing CRLF, which the editor text did not have.
    d->type_text(u"Form1", u"Text1", u"int main() {}");
    d->choose_menu(u"file", u"save");
    d->type_text(u"Form3", u"Text1", source);
    d->press(u"Form3", u"Command1");
    d->type_text(u"Form1", u"Text1", u"int main() { return 0; }");
    d->choose_menu(u"compile", u"compile");

    EXPECT_EQ(d->read_file(source), "int main() { return 0; }\r\n");
    const auto launches = d->compiler_launches(1);
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0].arguments, std::vector<Text>{source});
    // The compiler runs in its own folder, bin, and the working folder is back at work afterwards.
    EXPECT_EQ(launches[0].folder, bin);
    EXPECT_EQ(d->current_folder(), work());
    EXPECT_TRUE(message_texts().empty());
}

TEST_F(Scenario, DosPromptOpensInTheCompilersFolder) {
    const Text bin = in(work(), u"bin");
    d->make_folder(bin);
    d->install_compiler(in(bin, u"bcc32.exe"));
    start_set_up(in(bin, u"bcc32.exe"));
    d->choose_menu(u"compile", u"dos prompt");
    const auto launches = d->prompt_launches();
    ASSERT_EQ(launches.size(), 1u);
    // The prompt gets no arguments and starts in the compiler's folder, just as compile does.
    EXPECT_TRUE(launches[0].arguments.empty());
    EXPECT_EQ(launches[0].folder, bin);
    EXPECT_EQ(d->current_folder(), work());
    EXPECT_TRUE(message_texts().empty());
}

TEST_F(Scenario, TheMenuWorksWhileADialogIsOpen) {
    start_set_up();
    d->choose_menu(u"file", u"open");
    // Form2 is still open while the menu and the editor are used, so the dialog does not block the
    // main window.
    d->type_text(u"Form1", u"Text1", u"typed");
    d->choose_menu(u"file", u"new");
    EXPECT_EQ(d->text(u"Form1", u"Text1"), u"");
    EXPECT_TRUE(is_open(u"Form2"));
}

TEST_F(Scenario, EndClosesEverythingAtOnce) {
    start_set_up();
    d->choose_menu(u"file", u"open");
    d->choose_menu(u"file", u"save");
    d->choose_menu(u"setup", u"compiler setup");
    ASSERT_EQ(message_texts(), std::vector<Text>{setup_prompt});
    // The four windows are Form1 and the three opened from the menu. end must close them all at
    // once and end the program.
    ASSERT_EQ(d->open_windows().size(), 4u);
    d->choose_menu(u"file", u"end");
    EXPECT_TRUE(d->open_windows().empty());
    EXPECT_TRUE(d->program_ended());
}

TEST_F(Scenario, ClosingTheMainWindowEndsTheProgram) {
    start_set_up();
    // The close box on Form1 alone ends the program, even with no menu choice.
    d->close_box(u"Form1");
    EXPECT_TRUE(d->program_ended());
}

}  // namespace
}  // namespace scenarios
