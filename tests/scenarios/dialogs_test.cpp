// The picker dialogs: their frame and controls, navigation and path composition, and
// what open, save and compiler set-up do with the chosen path.
#include "tests/scenarios/scenario.h"

namespace scenarios {
namespace {

struct DialogCase {
    const char* name;
    Text title, item;  // the menu command that shows it
    Text window, caption;
};

class Dialog : public Scenario, public ::testing::WithParamInterface<DialogCase> {};

// What showing the dialog says: the set-up dialog asks where the compiler is, the others
// say nothing.
std::vector<Text> shown_messages(const DialogCase& c) {
    if (c.window == u"Form4") return {setup_prompt};
    return {};
}

TEST_P(Dialog, OpensCentredWithAnEmptyPathBoxAndListsAtTheWorkingFolder) {
    const DialogCase& c = GetParam();
    d->write_file(in(work(), u"a.cpp"), "");
    d->write_file(in(work(), u"b.txt"), "");
    start_set_up();
    d->choose_menu(c.title, c.item);
    EXPECT_EQ(message_texts(), shown_messages(c));
    ASSERT_TRUE(is_open(c.window));
    EXPECT_EQ(d->caption(c.window), c.caption);
    EXPECT_EQ(d->text(c.window, u"Text1"), u"");
    EXPECT_EQ(d->text(c.window, u"Command1"), u"OK");
    EXPECT_EQ(d->text(c.window, u"Command2"), u"cansel");
    EXPECT_EQ(d->folder_list_path(c.window), work());
    EXPECT_EQ(d->file_list_names(c.window), (std::vector<Text>{u"a.cpp", u"b.txt", u"mavo.ini"}));
    const Size screen = d->screen_size();
    const Size outer = d->outer_size(c.window);
    const Point at = d->position(c.window);
    EXPECT_NEAR(at.x, (screen.width - outer.width) / 2.0, 15);
    EXPECT_NEAR(at.y, (screen.height - outer.height) / 2.0, 15);
    EXPECT_EQ(d->front_window(), c.window);
}

TEST_P(Dialog, ChoosingItsCommandAgainBringsItForwardAsItWas) {
    const DialogCase& c = GetParam();
    const Text sub = in(work(), u"sub");
    d->make_folder(sub);
    d->write_file(in(sub, u"a.cpp"), "");
    start_set_up();
    d->choose_menu(c.title, c.item);
    d->open_folder(c.window, sub);
    d->click_file(c.window, u"a.cpp");
    d->choose_menu(u"file", u"new");  // another command puts Form1 forward
    EXPECT_EQ(message_texts(), shown_messages(c));

    d->choose_menu(c.title, c.item);
    EXPECT_EQ(d->front_window(), c.window);
    EXPECT_EQ(d->text(c.window, u"Text1"), in(sub, u"a.cpp"));
    EXPECT_EQ(d->folder_list_path(c.window), sub);
    EXPECT_EQ(message_texts(), shown_messages(c));
}

TEST_P(Dialog, ComposesThePathOfTheClickedFileAndLeavesItOnOtherChoices) {
    const DialogCase& c = GetParam();
    const Text so = in(work(), u"ソ");  // its Shift_JIS code ends in the byte of "\"
    d->make_folder(so);
    d->write_file(in(so, u"a.cpp"), "");
    start_set_up();
    d->choose_menu(c.title, c.item);
    d->open_folder(c.window, so);
    EXPECT_EQ(d->file_list_names(c.window), std::vector<Text>{u"a.cpp"});
    d->click_file(c.window, u"a.cpp");
    EXPECT_EQ(d->text(c.window, u"Text1"), in(so, u"a.cpp"));

    d->open_folder(c.window, work());
    d->pick_drive(c.window, d->drive_list_drive(c.window));
    EXPECT_EQ(d->text(c.window, u"Text1"), in(so, u"a.cpp"));
    d->type_text(c.window, u"Text1", u"typed");
    EXPECT_EQ(d->folder_list_path(c.window), work());
}

TEST_P(Dialog, ComposesOneSeparatorAtADrivesRoot) {
    const DialogCase& c = GetParam();
    const auto root = d->writable_drive_root();
    if (!root) GTEST_SKIP() << "this host has no drive root a test may write to";
    // Named after this test's own work folder: a root is shared with every other run.
    const Text work_name = work().substr(work().rfind(platform::path_separator()) + 1);
    const Text name = u"mavo_root_" + work_name + u".cpp";
    const Text file = in(*root, name);
    d->write_file(file, "");
    start_set_up();
    d->choose_menu(c.title, c.item);
    d->open_folder(c.window, *root);
    d->click_file(c.window, name);
    EXPECT_EQ(d->text(c.window, u"Text1"), file);
}

TEST_P(Dialog, AnUnreadableDriveKeepsTheDialogUsable) {
    const DialogCase& c = GetParam();
    d->write_file(in(work(), u"a.cpp"), "");
    const auto drive = d->unreadable_drive();
    if (!drive) GTEST_SKIP() << "this host cannot make a drive that cannot be read";
    start_set_up();
    d->choose_menu(c.title, c.item);
    EXPECT_EQ(message_texts(), shown_messages(c));
    const Text before = d->drive_list_drive(c.window);
    d->pick_drive(c.window, *drive);
    EXPECT_EQ(message_texts().size(), 1u);
    EXPECT_EQ(d->drive_list_drive(c.window), before);
    EXPECT_EQ(d->folder_list_path(c.window), work());
    d->click_file(c.window, u"a.cpp");
    EXPECT_EQ(d->text(c.window, u"Text1"), in(work(), u"a.cpp"));
}

TEST_P(Dialog, AFolderThatCannotBeReadIsSaidSoAndTheListsStay) {
    const DialogCase& c = GetParam();
    const Text sub = in(work(), u"sub");
    d->make_folder(sub);
    d->write_file(in(work(), u"a.cpp"), "");
    start_set_up();
    d->choose_menu(c.title, c.item);
    EXPECT_EQ(message_texts(), shown_messages(c));
    d->make_unreadable_folder(sub);  // after the list showed it
    d->open_folder(c.window, sub);
    const auto texts = message_texts();
    ASSERT_EQ(texts.size(), 1u);
    // The folder, and why: its rights were taken (or, where the host's user would read it
    // anyway, it was removed).
    const Text opening = u"「" + sub + u"」を開けません。";
    EXPECT_TRUE(texts[0] == opening + u"アクセスする権限がありません" || texts[0] == opening + u"フォルダーが見つかりません")
        << "the message names the folder and why";
    EXPECT_EQ(d->folder_list_path(c.window), work());
    EXPECT_EQ(d->file_list_names(c.window), (std::vector<Text>{u"a.cpp", u"mavo.ini"}));
    d->click_file(c.window, u"a.cpp");
    EXPECT_EQ(d->text(c.window, u"Text1"), in(work(), u"a.cpp"));
}

TEST_P(Dialog, CanselClosesItAndChangesNothing) {
    const DialogCase& c = GetParam();
    const Text sub = in(work(), u"sub");
    d->make_folder(sub);
    d->write_file(in(sub, u"a.cpp"), "a\r\n");
    start_set_up(u"old.exe");
    d->choose_menu(c.title, c.item);
    d->open_folder(c.window, sub);
    d->click_file(c.window, u"a.cpp");
    d->press(c.window, u"Command2");
    EXPECT_FALSE(is_open(c.window));
    EXPECT_EQ(d->read_file(in(work(), u"mavo.ini")), "old.exe\r\n");
    EXPECT_EQ(d->read_file(in(sub, u"a.cpp")), "a\r\n");
    EXPECT_EQ(d->caption(u"Form1"), main_caption);
    EXPECT_EQ(d->text(u"Form1", u"Text1"), u"");
    EXPECT_EQ(d->current_folder(), work());
}

INSTANTIATE_TEST_SUITE_P(
    All, Dialog,
    ::testing::Values(DialogCase{"Open", u"file", u"open", u"Form2", u"file open"},
                      DialogCase{"Save", u"file", u"save", u"Form3", u"file close"},
                      DialogCase{"Setup", u"setup", u"compiler setup", u"Form4",
                                 u"Borland C++ Compiler 5.5 : conpiler setup"}),
    [](const auto& info) { return info.param.name; });

// ---- Open

TEST_F(Scenario, OpenReadsTheFileIntoTheEditor) {
    const Text src = in(work(), u"src");
    d->make_folder(src);
    d->write_file(in(src, u"a.cpp"), "x\r\ny");
    start_set_up();
    d->choose_menu(u"file", u"open");
    d->open_folder(u"Form2", src);
    d->click_file(u"Form2", u"a.cpp");
    d->press(u"Form2", u"Command1");
    EXPECT_EQ(d->text(u"Form1", u"Text1"), u"x\r\ny\r\n");
    EXPECT_EQ(d->caption(u"Form1"), main_caption + u" : " + in(src, u"a.cpp"));
    EXPECT_FALSE(is_open(u"Form2"));
    EXPECT_EQ(d->current_folder(), work());
}

TEST_F(Scenario, OpenStartsInTheFolderOfTheCurrentSource) {
    const Text src = in(work(), u"src");
    d->make_folder(src);
    d->write_file(in(src, u"a.cpp"), "x\r\n");
    start_set_up();
    d->choose_menu(u"file", u"open");
    EXPECT_EQ(d->folder_list_path(u"Form2"), work());
    d->type_text(u"Form2", u"Text1", in(src, u"a.cpp"));
    d->press(u"Form2", u"Command1");

    d->choose_menu(u"file", u"open");
    EXPECT_EQ(d->folder_list_path(u"Form2"), src);
    EXPECT_EQ(d->current_folder(), src);
    // A compile meanwhile returns to the start folder; open again enters src again.
    d->choose_menu(u"compile", u"compile");
    EXPECT_EQ(message_texts(), std::vector<Text>{compiler_not_found(u"bcc32.exe")});  // no bcc32.exe here
    EXPECT_EQ(d->current_folder(), work());
    d->choose_menu(u"file", u"open");
    EXPECT_EQ(d->current_folder(), src);
    d->press(u"Form2", u"Command2");
    EXPECT_EQ(d->current_folder(), work());
}

// A bare name typed into the path box is the file in the folder the lists show (here the
// current source's), and stays that one file: compile writes it there, twice, and hands the
// compiler its full path; a file of that name in the start folder is not touched.
TEST_F(Scenario, ANameTypedInOpenIsTheFileWhereTheListsAreAndStaysIt) {
    const Text proj = in(work(), u"proj"), bin = in(work(), u"bin");
    d->make_folder(proj);
    d->make_folder(bin);
    d->write_file(in(proj, u"main.cpp"), "main\r\n");
    d->write_file(in(proj, u"util.cpp"), "util\r\n");
    d->write_file(in(work(), u"util.cpp"), "unrelated\r\n");
    d->install_compiler(in(bin, u"bcc32.exe"));
    start_set_up(in(bin, u"bcc32.exe"));
    d->choose_menu(u"file", u"open");
    d->open_folder(u"Form2", proj);
    d->click_file(u"Form2", u"main.cpp");
    d->press(u"Form2", u"Command1");

    d->choose_menu(u"file", u"open");
    ASSERT_EQ(d->folder_list_path(u"Form2"), proj);
    d->type_text(u"Form2", u"Text1", u"util.cpp");
    d->press(u"Form2", u"Command1");
    EXPECT_EQ(d->text(u"Form1", u"Text1"), u"util\r\n");
    EXPECT_EQ(d->caption(u"Form1"), main_caption + u" : " + in(proj, u"util.cpp"));

    d->type_text(u"Form1", u"Text1", u"edited");
    d->choose_menu(u"compile", u"compile");
    EXPECT_EQ(d->read_file(in(proj, u"util.cpp")), "edited\r\n");
    EXPECT_EQ(d->read_file(in(work(), u"util.cpp")), "unrelated\r\n");
    EXPECT_FALSE(d->read_file(in(bin, u"util.cpp")));
    const auto launches = d->compiler_launches(1);
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0].arguments, std::vector<Text>{in(proj, u"util.cpp")});
    EXPECT_TRUE(message_texts().empty());
}

TEST_F(Scenario, DoubleClickInOpenActsAsOk) {
    d->write_file(in(work(), u"a.cpp"), "z\r\n");
    start_set_up();
    d->choose_menu(u"file", u"open");
    d->double_click_file(u"Form2", u"a.cpp");
    EXPECT_FALSE(is_open(u"Form2"));
    EXPECT_EQ(d->text(u"Form1", u"Text1"), u"z\r\n");
    EXPECT_EQ(d->caption(u"Form1"), main_caption + u" : " + in(work(), u"a.cpp"));
}

TEST_F(Scenario, OpenOfAPathThatCannotBeReadChangesNothing) {
    start_set_up();
    d->type_text(u"Form1", u"Text1", u"kept");
    d->choose_menu(u"file", u"open");
    const std::pair<Text, Text> cases[] = {{Text(), u"ファイル名がありません"},
                                           {in(work(), u"missing.cpp"), u"ファイルが見つかりません"},
                                           {work(), u"ファイルではなくフォルダーです"}};
    for (const auto& [path, why] : cases) {
        d->type_text(u"Form2", u"Text1", path);
        d->press(u"Form2", u"Command1");
        EXPECT_EQ(message_texts(), std::vector<Text>{u"「" + path + u"」を開けません。" + why});
        EXPECT_TRUE(is_open(u"Form2"));
    }
    EXPECT_EQ(d->text(u"Form1", u"Text1"), u"kept");
    EXPECT_EQ(d->caption(u"Form1"), main_caption);
    d->choose_menu(u"compile", u"compile");
    EXPECT_EQ(message_texts(), std::vector<Text>{save_first});
}

TEST_F(Scenario, OpenOfAFileWithAZeroCharacterIsRefusedAndChangesNothing) {
    // A byte 0 in the text, and UTF-16 as PowerShell's ">" writes it: an edit control
    // would show the text up to the first zero, and a save would write that back.
    struct File {
        Text name;
        std::string bytes;
        Text why;
    };
    const File files[] = {{u"zero.cpp", std::string("int a;\0\r\nint b;\r\n", 17),
                           u"テキストファイルではありません (NUL 文字を含みます)"},
                          {u"utf16.cpp", std::string("\xFF\xFEi\0n\0t\0\r\0\n\0", 12), u"UTF-16 で書かれたファイルです"}};
    for (const auto& [name, bytes, why] : files) d->write_file(in(work(), name), bytes);
    start_set_up();
    d->type_text(u"Form1", u"Text1", u"kept");
    d->choose_menu(u"file", u"open");
    for (const auto& [name, bytes, why] : files) {
        d->double_click_file(u"Form2", name);
        EXPECT_EQ(message_texts(),
                  std::vector<Text>{u"「" + in(work(), name) + u"」を開けません。" + why});
        EXPECT_TRUE(is_open(u"Form2"));
        EXPECT_EQ(d->read_file(in(work(), name)), bytes);
    }
    EXPECT_EQ(d->text(u"Form1", u"Text1"), u"kept");
    EXPECT_EQ(d->caption(u"Form1"), main_caption);
    // Nothing became the current file: compile asks for a save.
    d->choose_menu(u"compile", u"compile");
    EXPECT_EQ(message_texts(), std::vector<Text>{save_first});
}

// A Shift_JIS source with 0x5C trail bytes, code page 932's duplicate codes (NEC row 13,
// the NEC-selected and the IBM extensions, one character in three forms, one next to a
// byte that does not decode) and a lone 0xFF: compile writes it and save writes it under
// another name, and each time every byte is as it was, plus the one CR LF a save adds.
TEST_F(Scenario, OpenCompileAndSaveKeepEveryByteOfAShiftJisSource) {
    const std::string bytes =
        "// \x83\x5C\x81\x5B\x83\x58 \x95\x5C\r\n"
        "\xED\x40\x87\x90\xEE\xF9\xFA\x4A \x87\x9A\x81\xE6\xFA\x5B\r\n"
        "\xEE\xED\x40 \xFF\r\n";
    const Text bin = in(work(), u"bin");
    d->make_folder(bin);
    d->install_compiler(in(bin, u"bcc32.exe"));
    d->write_file(in(work(), u"a.cpp"), bytes);
    start_set_up(in(bin, u"bcc32.exe"));
    d->choose_menu(u"file", u"open");
    d->double_click_file(u"Form2", u"a.cpp");
    EXPECT_EQ(d->text(u"Form1", u"Text1").substr(0, 10), u"// ソース 表\r\n");
    d->choose_menu(u"compile", u"compile");
    EXPECT_EQ(d->compiler_launches(1).size(), 1u);
    EXPECT_EQ(d->read_file(in(work(), u"a.cpp")), bytes + "\r\n");
    d->choose_menu(u"file", u"save");
    d->type_text(u"Form3", u"Text1", in(work(), u"b.cpp"));
    d->press(u"Form3", u"Command1");
    EXPECT_EQ(d->read_file(in(work(), u"b.cpp")), bytes + "\r\n");
    // After new, the forms are forgotten: typed text gets the usual codes.
    d->choose_menu(u"file", u"new");
    d->type_text(u"Form1", u"Text1", u"∵∵∵");
    d->choose_menu(u"file", u"save");
    d->type_text(u"Form3", u"Text1", in(work(), u"c.cpp"));
    d->press(u"Form3", u"Command1");
    const std::string fresh = d->read_file(in(work(), u"c.cpp")).value_or("");
    EXPECT_EQ(fresh.find("\x87\x9A"), std::string::npos);
    EXPECT_EQ(fresh.find("\xFA\x5B"), std::string::npos);
    EXPECT_TRUE(message_texts().empty());
}

// The codes a file had stay with their lines through an edit: ≒ at 87 90 on line 1, at its
// usual 81 E0 on line 2, ∵ at FA 5B on line 3. A line deleted, inserted or changed leaves
// every other line's bytes as they were; new lines get the usual codes, and so do the
// characters of a changed line that the edit touched.
TEST_F(Scenario, AnEditChangesNoByteOfTheLinesItDidNotTouch) {
    const std::string file = "a\x87\x90\r\nb\x81\xE0\r\nc\xFA\x5B\r\n";
    struct Edit {
        Text editor;
        std::string saved;
    };
    const Edit edits[] = {
        {u"a≒\r\nb≒\r\nc∵\r\n", file + "\r\n"},                                     // unchanged
        {u"b≒\r\nc∵\r\n", "b\x81\xE0\r\nc\xFA\x5B\r\n\r\n"},                            // line 1 deleted
        {u"≒\r\na≒\r\nb≒\r\nc∵\r\n", "\x81\xE0\r\n" + file + "\r\n"},                // inserted above
        {u"a≒\r\nB≒\r\nc∵ x\r\n", "a\x87\x90\r\nB\x81\xE0\r\nc\xFA\x5B x\r\n\r\n"},  // changed after ∵
        {u"a≒\r\nb≒\r\n∵c\r\n", "a\x87\x90\r\nb\x81\xE0\r\n\x81\xE6" "c\r\n\r\n"},  // ∵ moved
    };
    start_set_up();
    for (const Edit& edit : edits) {
        d->write_file(in(work(), u"a.cpp"), file);
        d->choose_menu(u"file", u"open");
        d->double_click_file(u"Form2", u"a.cpp");
        d->type_text(u"Form1", u"Text1", edit.editor);
        d->choose_menu(u"file", u"save");
        d->type_text(u"Form3", u"Text1", in(work(), u"a.cpp"));
        d->press(u"Form3", u"Command1");
        EXPECT_EQ(d->read_file(in(work(), u"a.cpp")), edit.saved);
    }
    EXPECT_TRUE(message_texts().empty());
}

// Lines end at CR alone, as the editor shows them: ∵ at 87 9A on lines 1 and 3 keeps its code
// when the text is typed again with Enter (CR LF) at each line end, line 2 changed and
// line 3 changed after its ∵.
TEST_F(Scenario, CodesStayWithTheirLinesInACrOnlyFile) {
    d->write_file(in(work(), u"a.cpp"), "x\x87\x9A\ry\rz\x87\x9A\r");
    start_set_up();
    d->choose_menu(u"file", u"open");
    d->double_click_file(u"Form2", u"a.cpp");
    ASSERT_EQ(d->text(u"Form1", u"Text1"), u"x∵\ry\rz∵\r\r\n");
    d->type_text(u"Form1", u"Text1", u"x∵\r\nyy\r\nz∵ 1\r\n\r\n");
    d->choose_menu(u"file", u"save");
    d->type_text(u"Form3", u"Text1", in(work(), u"a.cpp"));
    d->press(u"Form3", u"Command1");
    EXPECT_EQ(d->read_file(in(work(), u"a.cpp")), "x\x87\x9A\r\nyy\r\nz\x87\x9A 1\r\n\r\n\r\n");
    EXPECT_TRUE(message_texts().empty());
}

// ---- Save

TEST_F(Scenario, SaveWritesTheEditorAndKeepsTheCaption) {
    start_set_up();
    d->type_text(u"Form1", u"Text1", u"int x;\r\nint y;");
    d->choose_menu(u"file", u"save");
    d->type_text(u"Form3", u"Text1", in(work(), u"b.cpp"));
    d->press(u"Form3", u"Command1");
    EXPECT_EQ(d->read_file(in(work(), u"b.cpp")), "int x;\r\nint y;\r\n");
    EXPECT_EQ(d->caption(u"Form1"), main_caption);
    EXPECT_FALSE(is_open(u"Form3"));
    EXPECT_EQ(d->current_folder(), work());
}

// Typed after the lists were moved to another folder, a bare name is saved there, not in
// the working folder, and becomes the current source by its full path.
TEST_F(Scenario, ANameTypedInSaveGoesWhereTheListsAre) {
    const Text elsewhere = in(work(), u"elsewhere");
    d->make_folder(elsewhere);
    start_set_up();
    d->type_text(u"Form1", u"Text1", u"new");
    d->choose_menu(u"file", u"save");
    d->open_folder(u"Form3", elsewhere);
    d->type_text(u"Form3", u"Text1", u"new.cpp");
    d->press(u"Form3", u"Command1");
    EXPECT_EQ(d->read_file(in(elsewhere, u"new.cpp")), "new\r\n");
    EXPECT_FALSE(d->read_file(in(work(), u"new.cpp")));
    EXPECT_EQ(d->current_folder(), work());
    // Saved again from another folder's dialog, it is still that file.
    d->choose_menu(u"file", u"open");
    EXPECT_EQ(d->folder_list_path(u"Form2"), elsewhere);
    d->press(u"Form2", u"Command2");
    d->type_text(u"Form1", u"Text1", u"newer");
    d->choose_menu(u"compile", u"compile");
    EXPECT_EQ(d->read_file(in(elsewhere, u"new.cpp")), "newer\r\n");
    EXPECT_EQ(message_texts(), std::vector<Text>{compiler_not_found(u"bcc32.exe")});  // no bcc32.exe here
}

TEST_F(Scenario, DoubleClickInSaveActsAsOkAndReplacesTheFile) {
    d->write_file(in(work(), u"b.cpp"), "old old old\r\n");
    start_set_up();
    d->type_text(u"Form1", u"Text1", u"new");
    d->choose_menu(u"file", u"save");
    d->double_click_file(u"Form3", u"b.cpp");
    EXPECT_FALSE(is_open(u"Form3"));
    EXPECT_EQ(d->read_file(in(work(), u"b.cpp")), "new\r\n");
}

TEST_F(Scenario, SaveToAnUnwritableTargetKeepsTheDialogOpen) {
    const Text locked = in(work(), u"locked.cpp");
    d->write_file(locked, "old\r\n");
    d->make_unwritable(locked);
    start_set_up();
    d->type_text(u"Form1", u"Text1", u"new");
    d->choose_menu(u"file", u"save");
    const std::pair<Text, Text> cases[] = {{Text(), u"ファイル名がありません"},
                                           {locked, u"読み取り専用です"},
                                           {in(in(work(), u"missing"), u"a.cpp"), u"保存先のフォルダーが見つかりません"}};
    for (const auto& [path, why] : cases) {
        d->type_text(u"Form3", u"Text1", path);
        d->press(u"Form3", u"Command1");
        EXPECT_EQ(message_texts(), std::vector<Text>{u"「" + path + u"」に書き込めません。" + why});
        EXPECT_TRUE(is_open(u"Form3"));
    }
    EXPECT_EQ(d->read_file(locked), "old\r\n");
    d->choose_menu(u"compile", u"compile");
    EXPECT_EQ(message_texts(), std::vector<Text>{save_first});
}

// ---- Compiler set-up

TEST_F(Scenario, SetupStoresTheCompilersPathInTheWorkingFolder) {
    const Text bin = in(work(), u"bin");
    d->make_folder(bin);
    d->install_compiler(in(bin, u"bcc32.exe"));
    d->start();
    EXPECT_EQ(message_texts(), std::vector<Text>{setup_reminder});
    d->choose_menu(u"setup", u"compiler setup");
    EXPECT_EQ(message_texts(), std::vector<Text>{setup_prompt});
    d->open_folder(u"Form4", bin);
    d->double_click_file(u"Form4", u"bcc32.exe");  // only selects here
    EXPECT_TRUE(is_open(u"Form4"));
    EXPECT_EQ(d->text(u"Form4", u"Text1"), in(bin, u"bcc32.exe"));
    d->press(u"Form4", u"Command1");
    EXPECT_FALSE(is_open(u"Form4"));
    EXPECT_EQ(d->read_file(in(work(), u"mavo.ini")), to_bytes(in(bin, u"bcc32.exe")) + "\r\n");
    EXPECT_EQ(d->current_folder(), work());

    d->choose_menu(u"file", u"save");
    d->type_text(u"Form3", u"Text1", in(work(), u"a.cpp"));
    d->press(u"Form3", u"Command1");
    d->choose_menu(u"compile", u"compile");
    const auto launches = d->compiler_launches(1);
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0].folder, bin);
}

TEST_F(Scenario, SetupWhileOpenIsShowingWritesBesideTheCurrentSource) {
    const Text src = in(work(), u"src");
    d->make_folder(src);
    d->write_file(in(src, u"a.cpp"), "x\r\n");
    start_set_up(u"old.exe");
    d->choose_menu(u"file", u"open");
    d->type_text(u"Form2", u"Text1", in(src, u"a.cpp"));
    d->press(u"Form2", u"Command1");
    d->choose_menu(u"file", u"open");  // the working folder is now src

    d->choose_menu(u"setup", u"compiler setup");
    d->type_text(u"Form4", u"Text1", u"C:\\tools\\bin\\bcc32.exe");
    d->press(u"Form4", u"Command1");
    EXPECT_EQ(d->read_file(in(src, u"mavo.ini")), "C:\\tools\\bin\\bcc32.exe\r\n");
    EXPECT_EQ(d->read_file(in(work(), u"mavo.ini")), "old.exe\r\n");
}

TEST_F(Scenario, SetupWithAnEmptyPathEmptiesTheCompilersPath) {
    start_set_up(u"old.exe");
    d->choose_menu(u"setup", u"compiler setup");
    d->press(u"Form4", u"Command1");
    EXPECT_EQ(d->read_file(in(work(), u"mavo.ini")), "\r\n");
    EXPECT_FALSE(is_open(u"Form4"));
}

TEST_F(Scenario, SetupThatCannotWriteItsFileKeepsTheDialogOpen) {
    start_set_up(u"old.exe");
    d->make_unwritable(in(work(), u"mavo.ini"));
    d->choose_menu(u"setup", u"compiler setup");
    EXPECT_EQ(message_texts(), std::vector<Text>{setup_prompt});
    d->type_text(u"Form4", u"Text1", u"new.exe");
    d->press(u"Form4", u"Command1");
    EXPECT_EQ(message_texts(), std::vector<Text>{u"「mavo.ini」に書き込めません。読み取り専用です"});
    EXPECT_TRUE(is_open(u"Form4"));
    EXPECT_EQ(d->read_file(in(work(), u"mavo.ini")), "old.exe\r\n");
}

// ---- The main window closed while a dialog stays

TEST_F(Scenario, ADialogOutlivesTheMainWindowAndTheProgramEndsWithIt) {
    d->write_file(in(work(), u"a.cpp"), "x\r\n");
    start_set_up();
    d->choose_menu(u"file", u"open");
    d->close_box(u"Form1");
    EXPECT_FALSE(d->program_ended());
    EXPECT_EQ(d->open_windows(), std::vector<Text>{u"Form2"});

    d->click_file(u"Form2", u"a.cpp");
    d->press(u"Form2", u"Command1");
    EXPECT_TRUE(d->open_windows().empty());
    EXPECT_TRUE(message_texts().empty());  // no start-up again
    EXPECT_TRUE(d->program_ended());
}

TEST_F(Scenario, SaveAfterTheMainWindowClosedKeepsTheTextItHeld) {
    start_set_up();
    d->type_text(u"Form1", u"Text1", u"last words");
    d->choose_menu(u"file", u"save");
    d->close_box(u"Form1");
    d->type_text(u"Form3", u"Text1", in(work(), u"kept.cpp"));
    d->press(u"Form3", u"Command1");
    EXPECT_EQ(d->read_file(in(work(), u"kept.cpp")), "last words\r\n");
    EXPECT_TRUE(d->program_ended());
}

}  // namespace
}  // namespace scenarios
