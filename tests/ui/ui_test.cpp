// What the windows are made of, read off the fake's records: names, kinds, places in
// twips, tab order, frames, the menu and the editor's font and tab stops.
#include "core/source_file.h"
#include "core/state.h"
#include "tests/support/fake/fake.h"
#include "ui/forms.h"
#include "ui/ui.h"

#include <gtest/gtest.h>

namespace {

using platform::ControlKind;
using platform::Rect;
using platform::Text;

// One control as the window should hold it: its name, its kind and its place in twips; a list of
// these is given in tab order.
struct Expected {
    Text name;
    ControlKind kind;
    Rect place;
};

// Every test starts from a reset fake that holds only the settings file, then starts the program
// as a user would.
class Windows : public ::testing::Test {
protected:
    void SetUp() override {
        fake::reset();
        // The settings file must exist before start_program, which reads it at start-up; it holds
        // the single line bcc32.exe.
        fake::put_file(u"C:\\mavo.ini", "bcc32.exe\r\n");
        ui::start_program();
    }
    void TearDown() override { platform::end_program(); }

    // Clicks a menu item of Form1 by its caption. Titles and their items are searched in order and
    // only the first match fires; with no match the test fails.
    static void choose(const Text& item) {
        for (const auto& title : fake::find_window(u"Form1")->menu)
            for (const auto& entry : title.items)
                if (entry.caption == item) return fake::fire(entry.click);
        FAIL() << "no menu item";
    }
};

// Field-by-field equality for places, which expect_controls needs because it compares whole Rects.
bool operator==(const Rect& a, const Rect& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

// The count is asserted first, so the loop never indexes past either list. Each mismatch is
// reported with its index, which is the control's tab position.
void expect_controls(const platform::Window* window, const std::vector<Expected>& expected) {
    ASSERT_EQ(window->controls.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const platform::Control& control = *window->controls[i];
        EXPECT_EQ(control.name, expected[i].name) << "tab position " << i;
        EXPECT_EQ(control.kind, expected[i].kind) << "tab position " << i;
        EXPECT_TRUE(control.place == expected[i].place) << "tab position " << i;
    }
}

// Form1 has a sizable frame and a client area of 7815 by 4995 twips, holds the editor alone at its
// top left corner, and carries the three menus.
TEST_F(Windows, MainWindowHoldsTheEditorAndTheMenu) {
    const platform::Window* form1 = fake::find_window(u"Form1");
    ASSERT_TRUE(form1);
    EXPECT_EQ(form1->design.frame, platform::Frame::sizable);
    EXPECT_EQ(form1->design.client.width, 7815);
    EXPECT_EQ(form1->design.client.height, 4995);
    ASSERT_EQ(form1->controls.size(), 1u);
    const platform::Control& text1 = *form1->controls[0];
    EXPECT_EQ(text1.name, u"Text1");
    EXPECT_EQ(text1.text_box_kind, platform::TextBoxKind::multi_line);
    EXPECT_EQ(text1.place.x, 0);
    EXPECT_EQ(text1.place.y, 0);
    EXPECT_EQ(text1.font.face, u"ＭＳ ゴシック");
    EXPECT_EQ(text1.font.points, 9);
    EXPECT_EQ(text1.font.charset, 128);
    EXPECT_EQ(text1.tab_stops, 8);

    // Titles and items are gathered as (name, caption) pairs, with the items of every title in one
    // list in menu order, so any reordering breaks the comparison.
    std::vector<std::pair<Text, Text>> titles, items;
    for (const auto& title : form1->menu) {
        titles.emplace_back(title.name, title.caption);
        for (const auto& item : title.items) items.emplace_back(item.name, item.caption);
    }
    EXPECT_EQ(titles, (std::vector<std::pair<Text, Text>>{
                          {u"menu_file", u"file"}, {u"menu_compile", u"compile"}, {u"menu_setup", u"setup"}}));
    EXPECT_EQ(items, (std::vector<std::pair<Text, Text>>{{u"menu_new", u"new"},
                                                         {u"menu_open", u"open"},
                                                         {u"menu_save", u"save"},
                                                         {u"menu_end", u"end"},
                                                         {u"menu_compile_go", u"compile"},
                                                         {u"menu_dos_prompt", u"dos prompt"},
                                                         {u"menu_compiler_setup", u"compiler setup"}}));
}

// name labels the instance; item is the menu caption that opens the dialog and window the form it
// must show; the three heights, in twips, are those that differ between the dialogs.
struct DialogCase {
    const char* name;
    Text item, window;
    int client_height, file_height, dir_height;
};

class Dialogs : public Windows, public ::testing::WithParamInterface<DialogCase> {};

// The dialog opened by the menu item is a tool window 4680 twips wide with no menu. Its six
// controls follow in the listed order, and the path box Text1 comes first, has the focus and is
// single-line.
TEST_P(Dialogs, AreToolWindowsWithTheirControlsInTabOrder) {
    const DialogCase& c = GetParam();
    choose(c.item);
    const platform::Window* dialog = fake::find_window(c.window);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->design.frame, platform::Frame::tool);
    EXPECT_EQ(dialog->design.client.width, 4680);
    EXPECT_EQ(dialog->design.client.height, c.client_height);
    EXPECT_TRUE(dialog->menu.empty());
    expect_controls(dialog, {{u"Text1", ControlKind::text_box, {120, 120, 4455, 270}},
                             {u"Command1", ControlKind::button, {2760, 480, 855, 255}},
                             {u"Command2", ControlKind::button, {3720, 480, 855, 255}},
                             {u"Drive1", ControlKind::drive_list, {2760, 840, 1815, 300}},
                             {u"Dir1", ControlKind::folder_list, {2760, 1200, 1815, c.dir_height}},
                             {u"File1", ControlKind::file_list, {120, 480, 2535, c.file_height}}});
    ASSERT_TRUE(dialog->focus);
    EXPECT_EQ(dialog->focus->name, u"Text1");
    EXPECT_EQ(dialog->controls[0]->text_box_kind, platform::TextBoxKind::single_line);
}

// Open and Save share their sizes; Setup is 375 twips shorter, its file list 360 and its folder
// list 420.
INSTANTIATE_TEST_SUITE_P(All, Dialogs,
                         ::testing::Values(DialogCase{"Open", u"open", u"Form2", 3510, 2970, 2190},
                                           DialogCase{"Save", u"save", u"Form3", 3510, 2970, 2190},
                                           DialogCase{"Setup", u"compiler setup", u"Form4", 3135, 2610, 1770}),
                         [](const auto& info) { return info.param.name; });

}  // namespace

namespace {

// The current file's folder stopped answering (a network drive): open and save say so
// and still show their dialog, at the working folder, so the text can go elsewhere.
class StalledSourceFolder : public Windows, public ::testing::WithParamInterface<const char16_t*> {};

// The source folder answers with not_answering. Choosing the item must add exactly one message,
// keep the working folder and still leave the matching picker visible.
TEST_P(StalledSourceFolder, APickerStillOpensAndTheWorkingFolderStays) {
    const Text item = GetParam();
    fake::make_folder(u"C:\\net");
    core::state.source_path = u"C:\\net\\a.cpp";
    fake::fail_with(u"C:\\net", {platform::Reason::not_answering});
    const Text before = platform::current_folder();
    // Counted before the choice, so only the message this choice shows is checked.
    const std::size_t shown = fake::messages().size();
    choose(item);
    const auto messages = fake::messages();
    ASSERT_EQ(messages.size(), shown + 1);
    EXPECT_EQ(messages.back().text, u"「C:\\net」を開けません。応答がありません");
    EXPECT_EQ(platform::current_folder(), before);
    const platform::Window* picker = fake::find_window(item == u"open" ? u"Form2" : u"Form3");
    ASSERT_NE(picker, nullptr);
    EXPECT_TRUE(picker->visible);
}

// Index 0 is open, the first of the values, so the names follow their order.
INSTANTIATE_TEST_SUITE_P(All, StalledSourceFolder, ::testing::Values(u"open", u"save"),
                         [](const auto& info) { return info.index == 0 ? "Open" : "Save"; });

}  // namespace

namespace {

// A large file takes long to read, to take into the editor and to write: the wait cursor
// shows over all of it, and is gone once it is done, whatever happened.
bool busy_at(const Text& what) {
    // An exact match of the recorded step wins, and the first record with that name gives the
    // cursor state. Failing that, a read_file step may be given by file name alone: the part after
    // the 10 characters of "read_file " must end a recorded path after a backslash, so "read_file
    // mavo.ini" matches "read_file C:\mavo.ini".
    for (const fake::BusyAt& at : fake::busy_at())
        if (at.what == what) return at.busy;
    // The settings are read by their full path, in the working folder of start-up.
    for (const fake::BusyAt& at : fake::busy_at())
        if (what.starts_with(u"read_file ") && at.what.starts_with(u"read_file ") &&
            at.what.ends_with(u"\\" + what.substr(10)))
            return at.busy;
    // A step that was never recorded fails the test here, so even an EXPECT_FALSE on the result
    // cannot pass for a step that did not happen.
    ADD_FAILURE() << "never happened";
    return false;
}

// The cursor is busy while the file is read and while the editor takes the text, and is no longer
// busy once open_source returns.
TEST_F(Windows, AnOpenShowsTheWaitCursorUntilTheEditorHoldsTheText) {
    fake::put_file(u"C:\\a.cpp", "int main() {}\r\n");
    ASSERT_TRUE(ui::open_source(u"C:\\a.cpp"));
    EXPECT_TRUE(busy_at(u"read_file C:\\a.cpp"));
    EXPECT_TRUE(busy_at(u"set_text Text1"));
    EXPECT_FALSE(fake::busy());
    // Start-up read the settings with the ordinary cursor: the test can tell.
    EXPECT_FALSE(busy_at(u"read_file mavo.ini"));
}

// Only the write step is checked as busy; the cursor is back to normal when write_source returns.
TEST_F(Windows, ASaveShowsTheWaitCursorWhileItWrites) {
    ASSERT_TRUE(core::write_source(u"C:\\a.cpp", u"int main() {}"));
    EXPECT_TRUE(busy_at(u"write_at"));
    EXPECT_FALSE(fake::busy());
}

// An unreadable file fails the open after its read step ran busy, and a failing write step fails
// the save; neither leaves the cursor busy.
TEST_F(Windows, AFailedOpenOrSaveLeavesNoWaitCursor) {
    fake::put_file(u"C:\\locked.cpp", "x\r\n");
    fake::make_unreadable(u"C:\\locked.cpp");
    EXPECT_FALSE(ui::open_source(u"C:\\locked.cpp"));
    EXPECT_TRUE(busy_at(u"read_file C:\\locked.cpp"));
    EXPECT_FALSE(fake::busy());
    fake::fail_step(fake::Step::write_at);
    EXPECT_FALSE(core::write_source(u"C:\\a.cpp", u"int main() {}"));
    EXPECT_FALSE(fake::busy());
    // Counts every message since the fixture's reset.
    EXPECT_EQ(fake::messages().size(), 2u);
}

}  // namespace
