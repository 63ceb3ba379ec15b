// A file named on the program's command line (a shell, a desktop's "open with", a file
// dropped on the program): it opens as the open dialog's OK opens it.
#include "tests/scenarios/scenario.h"

namespace scenarios {
namespace {

// The program started afresh in each case: a new driver, a new world.
class CommandLine : public Scenario {
protected:
    void restart() {
        d.reset();
        d = make_driver();
    }
    void put_settings() { d->write_file(in(work(), u"mavo.ini"), "bcc32.exe\r\n"); }
};

TEST_F(CommandLine, TheFileOpensUnderItsFullPath) {
    struct Case {
        const char* what;
        Text folder;    // below the work folder, where the file lies ("": the work folder)
        Text name;
        bool relative;  // named relative to the folder the program starts in
    };
    const Text sub = u"ソース 1";
    const Case cases[] = {
        {"a name in the start folder", u"", u"a.cpp", true},
        {"a relative path into a folder", sub, u"表 1.cpp", true},
        {"a full path", sub, u"表 1.cpp", false},
        {"a name a waiter might take for its marker", u"", u"--mavo-compile-waiter", true},
        {"the Windows waiter's marker", u"", u"--mavo-console-waiter", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        restart();
        const Text folder = c.folder.empty() ? work() : in(work(), c.folder);
        const Text full = in(folder, c.name);
        if (!c.folder.empty()) d->make_folder(folder);
        d->write_file(full, "x\r\ny");
        put_settings();
        const Text argument = !c.relative ? full : c.folder.empty() ? c.name : in(c.folder, c.name);
        d->start_with({argument});

        EXPECT_TRUE(message_texts().empty());
        EXPECT_EQ(d->caption(u"Form1"), main_caption + u" : " + full);
        EXPECT_EQ(d->text(u"Form1", u"Text1"), u"x\r\ny\r\n");
        EXPECT_EQ(d->current_folder(), work());
    }
}

TEST_F(CommandLine, TheFileBecomesTheSourceThatCompileSaves) {
    const Text bin = in(work(), u"bin");
    d->make_folder(bin);
    d->install_compiler(in(bin, u"bcc32.exe"));
    d->write_file(in(work(), u"mavo.ini"), to_bytes(in(bin, u"bcc32.exe")) + "\r\n");
    d->write_file(in(work(), u"a.cpp"), "int main() {}\r\n");
    d->start_with({u"a.cpp"});
    ASSERT_TRUE(message_texts().empty());

    d->type_text(u"Form1", u"Text1", u"int main() { return 1; }");
    d->choose_menu(u"compile", u"compile");
    EXPECT_EQ(d->read_file(in(work(), u"a.cpp")), "int main() { return 1; }\r\n");
    const auto launches = d->compiler_launches(1);
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0].arguments, std::vector<Text>{in(work(), u"a.cpp")});
    EXPECT_EQ(launches[0].folder, bin);
}

TEST_F(CommandLine, TheSetUpReminderComesFirstThenTheFileOpens) {
    d->write_file(in(work(), u"a.cpp"), "x\r\n");
    d->start_with({u"a.cpp"});
    const auto messages = d->take_messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, setup_reminder);
    EXPECT_FALSE(messages[0].main_window_visible);
    EXPECT_EQ(d->caption(u"Form1"), main_caption + u" : " + in(work(), u"a.cpp"));
    EXPECT_EQ(d->text(u"Form1", u"Text1"), u"x\r\n");
}

// The message the open dialog gives for the same path, whatever its words; an empty editor
// and no current source.
TEST_F(CommandLine, AFileThatCannotBeReadIsReportedAndTheEditorStaysEmpty) {
    for (const Text& name : {Text(u"missing.cpp"), Text(u"a folder")}) {
        SCOPED_TRACE(std::string(name.begin(), name.end()));
        restart();
        d->make_folder(in(work(), u"a folder"));
        put_settings();
        d->start_with({name});
        const std::vector<Text> said = message_texts();
        ASSERT_EQ(said.size(), 1u);
        EXPECT_NE(said[0].find(in(work(), name)), Text::npos);
        EXPECT_EQ(d->caption(u"Form1"), main_caption);
        EXPECT_EQ(d->text(u"Form1", u"Text1"), u"");
        EXPECT_TRUE(is_open(u"Form1"));

        d->choose_menu(u"file", u"open");
        d->type_text(u"Form2", u"Text1", in(work(), name));
        d->press(u"Form2", u"Command1");
        EXPECT_EQ(message_texts(), said);
        d->press(u"Form2", u"Command2");

        d->choose_menu(u"compile", u"compile");
        EXPECT_EQ(message_texts(), std::vector<Text>{save_first});
    }
}

// A name holding a right-to-left override is shown with the override marked, in the
// caption and in a message alike: never read backwards as its maker meant.
TEST_F(CommandLine, ANameThatWouldTurnTextAroundIsShownAsItIs) {
    const Text name = u"line\u202Eppc.exe.cpp";
    const Text shown = in(work(), u"line<U+202E>ppc.exe.cpp");
    d->write_file(in(work(), name), "x\r\n");
    put_settings();
    d->start_with({name});
    EXPECT_TRUE(message_texts().empty());
    EXPECT_EQ(d->caption(u"Form1"), main_caption + u" : " + shown);

    d->choose_menu(u"file", u"open");
    d->type_text(u"Form2", u"Text1", in(work(), u"gone\u202E.cpp"));
    d->press(u"Form2", u"Command1");
    EXPECT_EQ(message_texts(),
              std::vector<Text>{u"「" + in(work(), u"gone<U+202E>.cpp") + u"」を開けません。ファイルが見つかりません"});
}

TEST_F(CommandLine, OfSeveralFilesTheFirstOpens) {
    d->write_file(in(work(), u"a.cpp"), "a\r\n");
    d->write_file(in(work(), u"b.cpp"), "b\r\n");
    put_settings();
    d->start_with({u"a.cpp", u"b.cpp"});
    EXPECT_TRUE(message_texts().empty());
    EXPECT_EQ(d->caption(u"Form1"), main_caption + u" : " + in(work(), u"a.cpp"));
    EXPECT_EQ(d->text(u"Form1", u"Text1"), u"a\r\n");
    EXPECT_EQ(d->open_windows(), std::vector<Text>{u"Form1"});
}

}  // namespace
}  // namespace scenarios
