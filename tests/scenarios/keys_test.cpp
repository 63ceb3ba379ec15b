// Keys as the desktop has them, where the program leaves them to the desktop: the file
// list followed by keyboard, buttons pressed from the keyboard, keys that press nothing,
// where the keys go after a dialog or a box closes, and Alt with a letter.
#include "tests/scenarios/scenario.h"

namespace scenarios {
namespace {

// ---- The file list by keyboard: a selection the keys move composes the path as a click

struct ListKeyCase {
    const char* name;
    Key key;
    char16_t letter;  // a letter key instead of `key`, when not 0
    Text chosen;
};
void PrintTo(const ListKeyCase& c, std::ostream* out) { *out << c.name; }


class FileListKeys : public Scenario, public ::testing::WithParamInterface<ListKeyCase> {};

TEST_P(FileListKeys, ComposeThePathAsAClickDoes) {
    const ListKeyCase& c = GetParam();
    const Text src = in(work(), u"src");
    d->make_folder(src);
    for (const char16_t* name : {u"a.cpp", u"b.cpp", u"c.h", u"main.cpp", u"x.txt"}) d->write_file(in(src, name), "x\r\n");
    start_set_up();
    d->choose_menu(u"file", u"open");
    d->open_folder(u"Form2", src);
    d->click_file(u"Form2", u"b.cpp");
    ASSERT_EQ(d->text(u"Form2", u"Text1"), in(src, u"b.cpp"));

    if (c.letter)
        d->press_letter(u"Form2", u"File1", c.letter);
    else
        d->press_key(u"Form2", u"File1", c.key);
    EXPECT_EQ(d->text(u"Form2", u"Text1"), in(src, c.chosen));
    // Only chosen: the file opens on OK or a double-click, not on a key.
    EXPECT_TRUE(is_open(u"Form2"));
    EXPECT_EQ(d->text(u"Form1", u"Text1"), u"");
}

INSTANTIATE_TEST_SUITE_P(
    Keys, FileListKeys,
    ::testing::Values(ListKeyCase{"Down", Key::down, 0, u"c.h"}, ListKeyCase{"Up", Key::up, 0, u"a.cpp"},
                      ListKeyCase{"Home", Key::home, 0, u"a.cpp"}, ListKeyCase{"End", Key::end, 0, u"x.txt"},
                      ListKeyCase{"PageDown", Key::page_down, 0, u"x.txt"},
                      ListKeyCase{"PageUp", Key::page_up, 0, u"a.cpp"},
                      ListKeyCase{"Letter", Key::enter, u'm', u"main.cpp"},
                      ListKeyCase{"LetterAfterTheSelection", Key::enter, u'c', u"c.h"},
                      ListKeyCase{"LetterFromTheTopAgain", Key::enter, u'a', u"a.cpp"}),
    [](const auto& info) { return info.param.name; });

TEST_F(Scenario, TheKeysFollowTheFileListInEveryDialog) {
    d->write_file(in(work(), u"a.cpp"), "x\r\n");
    start_set_up();
    for (auto [title, item, window] : {std::tuple{u"file", "open", u"Form2"}, std::tuple{u"file", "save", u"Form3"},
                                       std::tuple{u"setup", "compiler setup", u"Form4"}}) {
        d->choose_menu(title, Text(item, item + std::char_traits<char>::length(item)));
        d->press_key(window, u"File1", Key::home);
        EXPECT_EQ(d->text(window, u"Text1"), in(work(), u"a.cpp")) << item;
        d->press_key(window, u"File1", Key::end);
        EXPECT_EQ(d->text(window, u"Text1"), in(work(), u"mavo.ini")) << item;
    }
    message_texts();
}

// ---- Buttons: Enter or Space on the focused one presses it

struct ButtonKeyCase {
    const char* name;
    Text button;
    Key key;
};
void PrintTo(const ButtonKeyCase& c, std::ostream* out) { *out << c.name; }


class ButtonKeys : public Scenario, public ::testing::WithParamInterface<ButtonKeyCase> {};

TEST_P(ButtonKeys, PressTheFocusedButton) {
    const ButtonKeyCase& c = GetParam();
    d->write_file(in(work(), u"a.cpp"), "x\r\n");
    start_set_up();
    d->choose_menu(u"file", u"open");
    d->click_file(u"Form2", u"a.cpp");
    d->press_key(u"Form2", c.button, c.key);
    EXPECT_FALSE(is_open(u"Form2"));
    // OK opened the file; cansel left the editor as it was.
    EXPECT_EQ(d->text(u"Form1", u"Text1"), c.button == u"Command1" ? u"x\r\n" : u"");
    EXPECT_TRUE(message_texts().empty());
}

INSTANTIATE_TEST_SUITE_P(Keys, ButtonKeys,
                         ::testing::Values(ButtonKeyCase{"EnterOnOk", u"Command1", Key::enter},
                                           ButtonKeyCase{"SpaceOnOk", u"Command1", Key::space},
                                           ButtonKeyCase{"EnterOnCansel", u"Command2", Key::enter},
                                           ButtonKeyCase{"SpaceOnCansel", u"Command2", Key::space}),
                         [](const auto& info) { return info.param.name; });

// ---- Keys that press nothing: there is no default and no cancel button, and Enter in the
// file list is no double-click.

struct IdleKeyCase {
    const char* name;
    Text control;
    Key key;
};
void PrintTo(const IdleKeyCase& c, std::ostream* out) { *out << c.name; }


class IdleKeys : public Scenario, public ::testing::WithParamInterface<IdleKeyCase> {};

TEST_P(IdleKeys, LeaveTheDialogAsItWas) {
    const IdleKeyCase& c = GetParam();
    d->write_file(in(work(), u"a.cpp"), "x\r\n");
    start_set_up();
    d->choose_menu(u"file", u"open");
    d->click_file(u"Form2", u"a.cpp");
    d->press_key(u"Form2", c.control, c.key);
    EXPECT_TRUE(is_open(u"Form2"));
    EXPECT_EQ(d->text(u"Form2", u"Text1"), in(work(), u"a.cpp"));
    EXPECT_EQ(d->text(u"Form1", u"Text1"), u"");
    EXPECT_EQ(d->caption(u"Form1"), main_caption);
    EXPECT_EQ(d->folder_list_path(u"Form2"), work());
    EXPECT_TRUE(message_texts().empty());
}

INSTANTIATE_TEST_SUITE_P(Keys, IdleKeys,
                         ::testing::Values(IdleKeyCase{"EnterInThePathBox", u"Text1", Key::enter},
                                           IdleKeyCase{"EscInThePathBox", u"Text1", Key::escape},
                                           IdleKeyCase{"EscOnOk", u"Command1", Key::escape},
                                           IdleKeyCase{"EscOnCansel", u"Command2", Key::escape},
                                           IdleKeyCase{"EnterInTheFileList", u"File1", Key::enter},
                                           IdleKeyCase{"EscInTheFileList", u"File1", Key::escape},
                                           IdleKeyCase{"EscInTheFolderList", u"Dir1", Key::escape},
                                           IdleKeyCase{"EnterInTheDriveList", u"Drive1", Key::enter},
                                           IdleKeyCase{"EscInTheDriveList", u"Drive1", Key::escape}),
                         [](const auto& info) { return info.param.name; });

// ---- Alt with a letter: for menus, which have no access keys; it types nothing

TEST_F(Scenario, AltWithALetterTypesNothing) {
    start_set_up();
    d->press_letter(u"Form1", u"Text1", u'f', true);
    d->press_letter(u"Form1", u"Text1", u's', true);
    EXPECT_EQ(d->text(u"Form1", u"Text1"), u"");
    EXPECT_TRUE(d->open_windows() == std::vector<Text>{u"Form1"});
    d->press_letter(u"Form1", u"Text1", u'f');  // the same letter alone is typed
    EXPECT_EQ(d->text(u"Form1", u"Text1"), u"f");

    d->choose_menu(u"file", u"open");
    d->press_letter(u"Form2", u"Text1", u'o', true);
    EXPECT_EQ(d->text(u"Form2", u"Text1"), u"");
    EXPECT_TRUE(message_texts().empty());
}

// ---- Where the keys go after a dialog closes: to the editor

enum class Closing { ok, cansel, close_box };

struct ClosingCase {
    const char* name;
    Text title, item, window;
    Closing how;
};
void PrintTo(const ClosingCase& c, std::ostream* out) { *out << c.name; }


class AfterADialog : public Scenario, public ::testing::WithParamInterface<ClosingCase> {};

TEST_P(AfterADialog, TheEditorHasTheKeys) {
    const ClosingCase& c = GetParam();
    d->write_file(in(work(), u"a.cpp"), "x\r\n");
    start_set_up();
    d->choose_menu(c.title, c.item);
    EXPECT_EQ(d->focus().window, c.window);
    EXPECT_EQ(d->focus().control, u"Text1");
    switch (c.how) {
        case Closing::ok:
            d->type_text(c.window, u"Text1", in(work(), c.window == u"Form4" ? u"bcc32.exe" : u"a.cpp"));
            d->press(c.window, u"Command1");
            break;
        case Closing::cansel: d->press(c.window, u"Command2"); break;
        case Closing::close_box: d->close_box(c.window); break;
    }
    ASSERT_FALSE(is_open(c.window));
    EXPECT_EQ(d->focus().window, u"Form1");
    EXPECT_EQ(d->focus().control, u"Text1");
    EXPECT_EQ(d->front_window(), u"Form1");
    // The next letter typed lands in the editor.
    const Text before = d->text(u"Form1", u"Text1");
    d->press_letter(u"Form1", u"Text1", u'k');
    EXPECT_EQ(d->text(u"Form1", u"Text1").size(), before.size() + 1);
}

INSTANTIATE_TEST_SUITE_P(
    All, AfterADialog,
    ::testing::Values(ClosingCase{"OpenOk", u"file", u"open", u"Form2", Closing::ok},
                      ClosingCase{"OpenCansel", u"file", u"open", u"Form2", Closing::cansel},
                      ClosingCase{"OpenCloseBox", u"file", u"open", u"Form2", Closing::close_box},
                      ClosingCase{"SaveOk", u"file", u"save", u"Form3", Closing::ok},
                      ClosingCase{"SaveCansel", u"file", u"save", u"Form3", Closing::cansel},
                      ClosingCase{"SaveCloseBox", u"file", u"save", u"Form3", Closing::close_box},
                      ClosingCase{"SetupOk", u"setup", u"compiler setup", u"Form4", Closing::ok},
                      ClosingCase{"SetupCansel", u"setup", u"compiler setup", u"Form4", Closing::cansel},
                      ClosingCase{"SetupCloseBox", u"setup", u"compiler setup", u"Form4", Closing::close_box}),
    [](const auto& info) { return info.param.name; });

TEST_F(Scenario, AfterTheStartUpReminderTheEditorHasTheKeys) {
    d->start();  // no mavo.ini: the reminder shows before the window
    EXPECT_EQ(message_texts(), std::vector<Text>{setup_reminder});
    EXPECT_EQ(d->focus().window, u"Form1");
    EXPECT_EQ(d->focus().control, u"Text1");
}

TEST_F(Scenario, AfterABoxTheKeysGoBackWhereTheyWere) {
    start_set_up();
    // From the editor: back to the editor.
    d->choose_menu(u"compile", u"compile");
    EXPECT_EQ(message_texts(), std::vector<Text>{save_first});
    EXPECT_EQ(d->focus().window, u"Form1");
    EXPECT_EQ(d->focus().control, u"Text1");
    // From a dialog that stays open to correct the path: back to that dialog.
    d->choose_menu(u"file", u"open");
    d->type_text(u"Form2", u"Text1", in(work(), u"missing.cpp"));
    d->press(u"Form2", u"Command1");
    EXPECT_EQ(message_texts().size(), 1u);
    EXPECT_TRUE(is_open(u"Form2"));
    EXPECT_EQ(d->focus().window, u"Form2");
}

TEST_F(Scenario, WithTheMainWindowGoneClosingADialogBreaksNothing) {
    start_set_up();
    d->choose_menu(u"file", u"open");
    d->choose_menu(u"setup", u"compiler setup");
    d->close_box(u"Form1");
    d->press(u"Form4", u"Command2");
    EXPECT_EQ(d->open_windows(), std::vector<Text>{u"Form2"});
    EXPECT_NE(d->focus().window, u"Form1");
    d->close_box(u"Form2");
    EXPECT_TRUE(d->program_ended());
    EXPECT_EQ(message_texts(), std::vector<Text>{setup_prompt});
}

}  // namespace
}  // namespace scenarios
