// The core on the fake backend: start-up, the folder rule, source files, compile and the
// command prompt.
#include "core/files.h"
#include "core/compile.h"
#include "core/messages.h"
#include "core/settings.h"
#include "core/source_file.h"
#include "core/start_up.h"
#include "core/state.h"
#include "tests/support/fake/fake.h"
#include "tests/support/samples.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using platform::Text;

// Gathers the text of every message the fake shows, in order, and checks on the way that each one
// carries the caption MAVO. Tests compare the whole list, so both a missing message and an extra
// one fail.
std::vector<Text> message_texts() {
    std::vector<Text> texts;
    for (const auto& message : fake::messages()) {
        EXPECT_EQ(message.caption, u"MAVO");
        texts.push_back(message.text);
    }
    return texts;
}

// Each test starts from a reset fake with C:\work made and entered. start_up is not called here,
// so a test that needs the start folder recorded calls it, or start_set_up, itself.
class Core : public ::testing::Test {
protected:
    void SetUp() override {
        fake::reset();
        fake::make_folder(u"C:\\work");
        ASSERT_TRUE(platform::set_current_folder(u"C:\\work"));
        // prompt_program is shared state that the Prompt and LaunchFailed cases overwrite. Setting
        // it again here keeps one test's program from reaching the next.
        core::prompt_program = u"cmd.exe";
    }
    // A call given up on (a loaded machine can take past the limit) ends before the next
    // test's world is made.
    void TearDown() override {
        // Polls at most 6000 times with a 5 ms sleep, about 30 seconds in all. After that it goes
        // on even if the call is still running.
        for (int i = 0; i < 6000 && core::still_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    // Starts up with a settings file in place, so that no reminder shows, and forgets
    // what that recorded.
    void start_set_up(const Text& compiler) {
        // Any file here is enough to keep the reminder away: the EmptyFile case shows that even an
        // empty file gives none. start_up takes the "x" line as the compiler path, and the next
        // line replaces it.
        fake::put_file(u"C:\\work\\mavo.ini", "x\r\n");
        core::start_up();
        core::state.compiler_path = compiler;
    }

};

// ---- Start-up and the settings file

struct StartCase {
    const char* name;
    std::optional<std::string> ini;  // nothing: no file
    Text compiler_path;
    // Expected message texts in the order they are shown. An empty list means no message at all.
    std::vector<Text> messages;
};

// Joins the Core fixture's fresh world with one StartCase per instance.
class StartUp : public Core, public ::testing::WithParamInterface<StartCase> {};

TEST_P(StartUp, ReadsTheFirstLineOrReminds) {
    const StartCase& c = GetParam();
    if (c.ini) fake::put_file(u"C:\\work\\mavo.ini", *c.ini);
    // Every field is set to "old" first, so each expectation below proves start_up set it itself:
    // the start folder to the working folder, the source path cleared, and the compiler path taken
    // from the file or left empty.
    core::state = {u"old", u"old", u"old"};
    core::start_up();
    EXPECT_EQ(core::state.start_folder, u"C:\\work");
    EXPECT_EQ(core::state.source_path, u"");
    EXPECT_EQ(core::state.compiler_path, c.compiler_path);
    EXPECT_EQ(message_texts(), c.messages);
}

// Only a missing file brings the reminder. An empty file or an empty first line gives an empty
// path and no message. A lone LF ends the first line just as CR LF does. In SpacesAndJapanese the
// bytes 83 5C become ソ even though 5C is the backslash byte, so the path keeps one character there
// and is not split.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartUp,
    ::testing::Values(
        StartCase{"NoFile", std::nullopt, u"", {u"compiler setup をして下さい"}},
        StartCase{"OneLine", "C:\\tools\\bin\\bcc32.exe\r\n", u"C:\\tools\\bin\\bcc32.exe", {}},
        StartCase{"NoLineEnd", "C:\\bcc\\bcc32.exe", u"C:\\bcc\\bcc32.exe", {}},
        StartCase{"EmptyFirstLine", "\r\n", u"", {}},
        StartCase{"EmptyFile", "", u"", {}},
        StartCase{"SeveralLines", "C:\\a\\bcc32.exe\r\nC:\\b\\bcc32.exe\r\n", u"C:\\a\\bcc32.exe", {}},
        StartCase{"BareLineFeed", "C:\\a\\bcc32.exe\nrest\n", u"C:\\a\\bcc32.exe", {}},
        StartCase{"SpacesAndJapanese", "C:\\Program Files\\\x83\x5C\\bcc32.exe\r\n",
                  u"C:\\Program Files\\ソ\\bcc32.exe", {}}),
    [](const auto& info) { return info.param.name; });

// A settings file in any folder other than the working one is not looked at, so the reminder
// shows.
TEST_F(Core, StartUpLooksOnlyInTheWorkingFolder) {
    fake::put_file(u"C:\\program\\mavo.ini", "C:\\bcc32.exe\r\n");
    core::start_up();
    EXPECT_EQ(core::state.compiler_path, u"");
    EXPECT_EQ(message_texts(), std::vector<Text>{u"compiler setup をして下さい"});
}

// A hidden settings file is passed over, and the compiler path stays empty.
TEST_F(Core, StartUpTakesNoHiddenOrUnreadableSettingsFile) {
    fake::put_file(u"C:\\work\\mavo.ini", "C:\\bcc32.exe\r\n");
    fake::set_attributes(u"C:\\work\\mavo.ini", {.hidden = true});
    core::start_up();
    EXPECT_EQ(core::state.compiler_path, u"");

    // The second half starts over from a fresh fake, so the message list below holds only what
    // this start-up reported.
    fake::reset();
    fake::put_file(u"C:\\mavo.ini", "C:\\bcc32.exe\r\n");
    // An unreadable file is reported rather than skipped, and the message names it by its bare
    // name, mavo.ini, not by a full path.
    fake::make_unreadable(u"C:\\mavo.ini");
    core::start_up();
    EXPECT_EQ(core::state.compiler_path, u"");
    EXPECT_EQ(message_texts(), std::vector<Text>{u"「mavo.ini」を開けません。アクセスする権限がありません"});
}

// The save writes the path and one CR LF. A second start_up then reads the same path back from the
// first line.
TEST_F(Core, SavedCompilerPathIsReadBackAtTheNextStart) {
    core::start_up();
    ASSERT_TRUE(core::save_compiler_path(u"C:\\tools\\bin\\bcc32.exe"));
    EXPECT_EQ(fake::file_bytes(u"C:\\work\\mavo.ini"), "C:\\tools\\bin\\bcc32.exe\r\n");
    core::state.compiler_path.clear();
    core::start_up();
    EXPECT_EQ(core::state.compiler_path, u"C:\\tools\\bin\\bcc32.exe");
}

// A refused save leaves the old path in both the state and the file, and it says why in one
// message.
TEST_F(Core, AnUnwritableSettingsFileChangesNothing) {
    fake::put_file(u"C:\\work\\mavo.ini", "C:\\old\\bcc32.exe\r\n");
    core::start_up();
    fake::make_unwritable(u"C:\\work\\mavo.ini");
    EXPECT_FALSE(core::save_compiler_path(u"C:\\new\\bcc32.exe"));
    EXPECT_EQ(core::state.compiler_path, u"C:\\old\\bcc32.exe");
    EXPECT_EQ(fake::file_bytes(u"C:\\work\\mavo.ini"), "C:\\old\\bcc32.exe\r\n");
    EXPECT_EQ(message_texts(), std::vector<Text>{u"「mavo.ini」に書き込めません。読み取り専用です"});
}

// A folder named mavo.ini is neither written over nor removed, and the refusal gives the reason.
TEST_F(Core, ASettingsFileThatIsAFolderIsRefusedWithWhy) {
    fake::make_folder(u"C:\\work\\mavo.ini");
    EXPECT_FALSE(core::save_compiler_path(u"C:\\new\\bcc32.exe"));
    EXPECT_TRUE(fake::folder_exists(u"C:\\work\\mavo.ini"));
    EXPECT_EQ(message_texts(), std::vector<Text>{u"「mavo.ini」に書き込めません。ファイルではなくフォルダーです"});
}

TEST_F(Core, AHiddenOrSystemSettingsFileIsRefusedNotTaken) {
    // The fake would write over such a file, as Wine does (Windows refuses the write
    // itself): the setting is not taken, since the next start would not read it, and the
    // file stays as it was.
    for (const fake::Attributes attributes : {fake::Attributes{.hidden = true}, fake::Attributes{.system = true}}) {
        // SetUp is called by hand on each pass, so the system-file pass starts from a fresh fake.
        // The message list then holds only that pass's two messages.
        SetUp();
        fake::put_file(u"C:\\work\\mavo.ini", "C:\\old\\bcc32.exe\r\n");
        fake::set_attributes(u"C:\\work\\mavo.ini", attributes);
        core::start_up();
        EXPECT_FALSE(core::save_compiler_path(u"C:\\new\\bcc32.exe"));
        // start_up did not take the hidden or system file, which is why the reminder appears
        // below. The refused save does not set the path either.
        EXPECT_EQ(core::state.compiler_path, u"");
        // First the reminder from start_up, then the refusal from the save, in that order.
        EXPECT_EQ(message_texts(),
                  (std::vector<Text>{u"compiler setup をして下さい",
                                     u"「mavo.ini」に書き込めません。隠しファイルかシステムファイルです"}));
        EXPECT_EQ(fake::file_bytes(u"C:\\work\\mavo.ini"), "C:\\old\\bcc32.exe\r\n");
    }
}

// ---- The folder rule

struct FolderCase {
    const char* name;
    Text path;
    std::optional<Text> handed;  // the folder text handed over; nothing: none
    Text after;                  // the working folder afterwards
};

// One FolderCase per instance, each run in the Core fixture's fresh world.
class FolderRule : public Core, public ::testing::WithParamInterface<FolderCase> {};

// enter_folder_of hands the host everything before the last backslash of the path. The fake
// records each handover in folder_changes, whether or not the folder could be entered.
TEST_P(FolderRule, HandsOverEverythingBeforeTheLastSeparator) {
    const FolderCase& c = GetParam();
    // In Shift_JIS the second byte of ソ is the backslash byte. The cases built on C:\ソ show that
    // the last separator is searched for among characters, not bytes.
    for (const Text folder : {u"C:\\src", u"C:\\tools\\bin", u"D:\\work", u"C:\\My Files",
                              u"C:\\ソ", u"C:\\a/b"})
        fake::make_folder(folder);
    // Drive D is added before a folder is made on it, so the OtherDrive case can enter D:\work.
    fake::add_drive(u'D');
    fake::make_folder(u"D:\\work");
    // Changes are counted only from here, after the setup, so each case sees only what
    // enter_folder_of itself handed over.
    const size_t before = fake::folder_changes().size();

    core::enter_folder_of(c.path);

    const auto changes = fake::folder_changes();
    // A case with a handed text expects exactly one handover, even when the folder is missing and
    // the working folder stays put.
    if (c.handed) {
        ASSERT_EQ(changes.size(), before + 1);
        EXPECT_EQ(changes.back(), *c.handed);
    } else {
        EXPECT_EQ(changes.size(), before);
    }
    EXPECT_EQ(platform::current_folder(), c.after);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FolderRule,
    ::testing::Values(
        FolderCase{"Source", u"C:\\src\\hello.cpp", u"C:\\src", u"C:\\src"},
        FolderCase{"Compiler", u"C:\\tools\\bin\\bcc32.exe", u"C:\\tools\\bin", u"C:\\tools\\bin"},
        FolderCase{"OtherDrive", u"D:\\work\\a.cpp", u"D:\\work", u"D:\\work"},
        FolderCase{"DriveRootGivesBareDrive", u"C:\\hello.cpp", u"C:", u"C:\\"},
        FolderCase{"Spaces", u"C:\\My Files\\x.cpp", u"C:\\My Files", u"C:\\My Files"},
        FolderCase{"SoIsNoSeparator", u"C:\\ソ\\a.cpp", u"C:\\ソ", u"C:\\ソ"},
        FolderCase{"FolderEndingInSo", u"C:\\ソ\\", u"C:\\ソ", u"C:\\ソ"},
        FolderCase{"SlashIsOrdinary", u"C:\\a/b\\c.cpp", u"C:\\a/b", u"C:\\a/b"},
        FolderCase{"LeadingSeparatorGivesEmpty", u"\\a.cpp", u"", u"C:\\work"},
        FolderCase{"Missing", u"C:\\nowhere\\a.cpp", u"C:\\nowhere", u"C:\\work"},
        FolderCase{"Empty", u"", std::nullopt, u"C:\\work"},
        FolderCase{"NoSeparator", u"a.cpp", std::nullopt, u"C:\\work"},
        FolderCase{"OnlySlashes", u"C:/src/a.cpp", std::nullopt, u"C:\\work"}),
    [](const auto& info) { return info.param.name; });

// An unenterable folder is treated like a missing one. The call returns true, so the command goes
// on, and the working folder stays C:\work.
TEST_F(Core, AnUnenterableFolderLeavesTheWorkingFolder) {
    fake::make_folder(u"C:\\locked");
    fake::make_unenterable(u"C:\\locked");
    EXPECT_TRUE(core::enter_folder_of(u"C:\\locked\\a.cpp"));
    EXPECT_EQ(platform::current_folder(), u"C:\\work");
    EXPECT_TRUE(message_texts().empty());  // as a missing one: left quietly
}

// A folder that does not answer is told, once the host gave up on it, and the command
// is told not to go on into it.
TEST_F(Core, AFolderThatDoesNotAnswerIsTold) {
    fake::make_folder(u"C:\\net");
    // Sets the not_answering reason with host code 121 on the folder. The message that follows
    // names the folder, not the file inside it.
    fake::fail_with(u"C:\\net", {platform::Reason::not_answering, 121});
    EXPECT_FALSE(core::enter_folder_of(u"C:\\net\\a.cpp"));
    EXPECT_EQ(platform::current_folder(), u"C:\\work");
    EXPECT_EQ(message_texts(), std::vector<Text>{u"「C:\\net」を開けません。応答がありません"});
}

// start_up must run first, because return_to_start_folder goes back to the folder it recorded,
// C:\work here.
TEST_F(Core, ReturnToStartFolder) {
    core::start_up();
    fake::make_folder(u"C:\\src");
    core::enter_folder_of(u"C:\\src\\a.cpp");
    ASSERT_EQ(platform::current_folder(), u"C:\\src");
    core::return_to_start_folder();
    EXPECT_EQ(platform::current_folder(), u"C:\\work");
}

// ---- Source files

struct LoadCase {
    const char* name;
    std::string bytes;
    Text text;
};

// One LoadCase per instance, each run in the Core fixture's fresh world.
class Load : public Core, public ::testing::WithParamInterface<LoadCase> {};

// The relative name a.cpp is resolved against the working folder C:\work. None of these cases may
// show a message.
TEST_P(Load, EveryLineEndsWithCrLf) {
    fake::put_file(u"C:\\work\\a.cpp", GetParam().bytes);
    EXPECT_EQ(core::load_source(u"a.cpp"), GetParam().text);
    EXPECT_TRUE(fake::messages().empty());
}

// A CR LF is added only when the last line lacks one, and an empty file stays empty. A lone CR or
// LF does not end a line, so "a\rb\nc" gets one CR LF, at the end. A byte that is no valid
// character becomes U+DC00 plus that byte. In "\x81\x20" the lead byte 81 has no trail byte after
// it, so it becomes U+DC81 and the space is kept. A final 83 with nothing after it becomes U+DC83.
INSTANTIATE_TEST_SUITE_P(
    Cases, Load,
    ::testing::Values(
        LoadCase{"Closed", "a\r\nb\r\n", u"a\r\nb\r\n"},
        LoadCase{"Unclosed", "a\r\nb", u"a\r\nb\r\n"},
        LoadCase{"Empty", "", u""},
        LoadCase{"OneEmptyLine", "\r\n", u"\r\n"},
        LoadCase{"EmptyLinesInside", "a\r\n\r\n\r\nb\r\n", u"a\r\n\r\n\r\nb\r\n"},
        LoadCase{"LoneCrAndLfStayInTheirLine", "a\rb\nc", u"a\rb\nc\r\n"},
        LoadCase{"TrailingBlanksKept", "a  \t\r\n", u"a  \t\r\n"},
        LoadCase{"ShiftJis", samples::sjis + "\r\n", samples::sjis_text + u"\r\n"},
        LoadCase{"InvalidBytesEscaped", "\x81\x20\x80\xA0\xFD\xFF",
                 u"\xDC81 \xDC80\xDCA0\xDCFD\xDCFF\r\n"},
        LoadCase{"TruncatedLeadByteAtEnd", "a\x83", u"a\xDC83\r\n"}),
    [](const auto& info) { return info.param.name; });

struct WriteCase {
    const char* name;
    Text text;
    std::string bytes;
};

// One WriteCase per instance, each run in the Core fixture's fresh world.
class Write : public Core, public ::testing::WithParamInterface<WriteCase> {};

// write_source always adds one CR LF, even after text that already ends in one. Line ends inside
// the text are written as they stand, and each escape U+DC00 plus a byte goes out as that byte,
// which reverses what load does.
TEST_P(Write, TheTextAndOneCrLf) {
    ASSERT_TRUE(core::write_source(u"C:\\work\\b.cpp", GetParam().text));
    EXPECT_EQ(fake::file_bytes(u"C:\\work\\b.cpp"), GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Write,
    ::testing::Values(
        WriteCase{"Plain", u"x", "x\r\n"},
        WriteCase{"Empty", u"", "\r\n"},
        WriteCase{"OwnLineEndsAsTheyStand", u"a\nb\rc\r\n", "a\nb\rc\r\n\r\n"},
        WriteCase{"ShiftJis", samples::sjis_text, samples::sjis + "\r\n"},
        WriteCase{"EscapesBecomeTheirBytes", u"\xDC81 \xDCFF", "\x81 \xFF\r\n"}),
    [](const auto& info) { return info.param.name; });

// The original already ends in CR LF, so load adds nothing, while each write adds one. After three
// cycles the file is the original plus three CR LF, and the Shift_JIS and invalid bytes come back
// unchanged each time.
TEST_F(Core, EachOpenAndSaveAddsOneCrLfAndNothingElse) {
    const std::string original = "int main() {}\r\n// " + samples::sjis + samples::invalid + "\r\n";
    fake::put_file(u"C:\\work\\a.cpp", original);
    std::string expected = original;
    for (int cycle = 0; cycle < 3; ++cycle) {
        const auto text = core::load_source(u"a.cpp");
        ASSERT_TRUE(text);
        ASSERT_TRUE(core::write_source(u"a.cpp", *text));
        expected += "\r\n";
        EXPECT_EQ(fake::file_bytes(u"C:\\work\\a.cpp"), expected);
    }
}

// The old 27-byte content is replaced as a whole. No tail of it is left after the 3 new bytes.
TEST_F(Core, WriteReplacesTheWholeOldContent) {
    fake::put_file(u"C:\\work\\b.cpp", "a much longer old content\r\n");
    ASSERT_TRUE(core::write_source(u"b.cpp", u"y"));
    EXPECT_EQ(fake::file_bytes(u"C:\\work\\b.cpp"), "y\r\n");
}

struct FailureCase {
    const char* name;
    // Runs after the test has put "a\r\n" in place, so it can break or replace that file.
    void (*arrange)();
    Text message;
};

// One FailureCase per instance, each run in the Core fixture's fresh world.
class LoadFailure : public Core, public ::testing::WithParamInterface<FailureCase> {};

// Each failure gives nullopt and exactly one message.
TEST_P(LoadFailure, IsReportedAndGivesNothing) {
    fake::put_file(u"C:\\work\\a.cpp", "a\r\n");
    GetParam().arrange();
    EXPECT_EQ(core::load_source(u"C:\\work\\a.cpp"), std::nullopt);
    EXPECT_EQ(message_texts(), std::vector<Text>{GetParam().message});
}

// Missing works by resetting the fake, which drops the file just put. NotAnswering is set on the
// folder C:\work, yet the message names the file. DriveNotReady fails the root C:\, and its words
// come from the host. Code 1234 has no words of ours or the host's, so the message shows "エラー
// 1234". Code 0 gives no reason at all. The zero at byte 700 of 1401 is still found. UTF-16 is
// refused both with its byte order mark and when it is known only by its zeros. One byte past
// largest_source is refused, and the message gives the limit as 128 MB.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoadFailure,
    ::testing::Values(
        FailureCase{"Missing", [] { fake::reset(); }, u"「C:\\work\\a.cpp」を開けません。ファイルが見つかりません"},
        FailureCase{"Unreadable", [] { fake::make_unreadable(u"C:\\work\\a.cpp"); },
                    u"「C:\\work\\a.cpp」を開けません。アクセスする権限がありません"},
        FailureCase{"FailsPartWay", [] { fake::fail_read_part_way(u"C:\\work\\a.cpp"); },
                    u"「C:\\work\\a.cpp」を読み込めません。指定されたデバイスから読み取ることができません"},
        // Each reason a host can give, worded; one without words of ours in the host's own.
        FailureCase{"NotAnswering",
                    [] { fake::fail_with(u"C:\\work", {platform::Reason::not_answering, 121}); },
                    u"「C:\\work\\a.cpp」を開けません。応答がありません"},
        FailureCase{"InUse", [] { fake::fail_with(u"C:\\work\\a.cpp", {platform::Reason::in_use, 32}); },
                    u"「C:\\work\\a.cpp」を開けません。ほかのプログラムが使用中です"},
        FailureCase{"Device", [] { fake::fail_with(u"C:\\work\\a.cpp", {platform::Reason::device, 0}); },
                    u"「C:\\work\\a.cpp」を開けません。ファイルではなくデバイスです"},
        FailureCase{"DriveNotReady", [] { fake::fail_with(u"C:\\", {platform::Reason::other, fake::not_ready}); },
                    u"「C:\\work\\a.cpp」を開けません。デバイスの準備ができていません"},
        FailureCase{"ErrorWithoutWords", [] { fake::fail_with(u"C:\\work\\a.cpp", {platform::Reason::other, 1234}); },
                    u"「C:\\work\\a.cpp」を開けません。エラー 1234"},
        FailureCase{"NothingToTell", [] { fake::fail_with(u"C:\\work\\a.cpp", {platform::Reason::other, 0}); },
                    u"「C:\\work\\a.cpp」を開けません"},
        // An edit control would show the text up to the zero, and a save would cut the file.
        FailureCase{"ZeroByte", [] { fake::put_file(u"C:\\work\\a.cpp", std::string("int a;\0b;\r\n", 11)); },
                    u"「C:\\work\\a.cpp」を開けません。テキストファイルではありません (NUL 文字を含みます)"},
        FailureCase{"ZeroDeepInALongText",
                    [] { fake::put_file(u"C:\\work\\a.cpp", std::string(700, 'a') + '\0' + std::string(700, 'b')); },
                    u"「C:\\work\\a.cpp」を開けません。テキストファイルではありません (NUL 文字を含みます)"},
        FailureCase{"Utf16", [] { fake::put_file(u"C:\\work\\a.cpp", std::string("\xFF\xFEi\0n\0t\0", 8)); },
                    u"「C:\\work\\a.cpp」を開けません。UTF-16 で書かれたファイルです"},
        FailureCase{"Utf16WithoutAByteOrderMark",
                    [] { fake::put_file(u"C:\\work\\a.cpp", std::string("i\0n\0t\0 \0a\0;\0\r\0\n\0", 16)); },
                    u"「C:\\work\\a.cpp」を開けません。UTF-16 で書かれたファイルです"},
        FailureCase{"OneByteOverTheLimit",
                    [] { fake::put_file(u"C:\\work\\a.cpp", std::string(core::largest_source + 1, 'a')); },
                    u"「C:\\work\\a.cpp」は大きすぎて開けません (128 MB まで)"}),
    [](const auto& info) { return info.param.name; });

// A file of exactly largest_source bytes opens. Its last line is unclosed, so load adds CR LF, two
// more characters: the size is largest_source + 2.
TEST_F(Core, AFileOfExactlyTheLimitOpens) {
    fake::put_file(u"C:\\work\\a.cpp", std::string(core::largest_source, 'a'));
    const std::optional<Text> loaded = core::load_source(u"C:\\work\\a.cpp");
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->size(), core::largest_source + 2);
    EXPECT_TRUE(message_texts().empty());
}

// A folder and an empty path each give nullopt and one message, in call order.
TEST_F(Core, LoadOfAFolderOrEmptyPathIsReported) {
    EXPECT_EQ(core::load_source(u"C:\\work"), std::nullopt);
    EXPECT_EQ(core::load_source(u""), std::nullopt);
    EXPECT_EQ(message_texts(),
              (std::vector<Text>{u"「C:\\work」を開けません。ファイルではなくフォルダーです",
                                 u"「」を開けません。ファイル名がありません"}));
}

struct WriteFailureCase {
    const char* name;
    void (*arrange)();
    Text text;
    Text message;
};

// One WriteFailureCase per instance, each run in the Core fixture's fresh world.
class WriteFailure : public Core, public ::testing::WithParamInterface<WriteFailureCase> {};

// Whatever fails, the old "old\r\n" must still be there afterwards, byte for byte.
TEST_P(WriteFailure, IsReportedAndLeavesTheOldFileWhole) {
    fake::put_file(u"C:\\work\\a.cpp", "old\r\n");
    GetParam().arrange();
    EXPECT_FALSE(core::write_source(u"C:\\work\\a.cpp", GetParam().text));
    EXPECT_EQ(fake::file_bytes(u"C:\\work\\a.cpp"), "old\r\n");
    EXPECT_EQ(message_texts(), std::vector<Text>{GetParam().message});
}

// The character cases count columns in characters, and a surrogate pair counts as one: in "new 😀"
// the emoji is character 5. In "x\xDC83\\" the escape writes lead byte 83, and a backslash after
// it would be read back as ソ, so the backslash, character 3, is refused. The seven-character case
// names five, €, 한, 국, 어 and ✓, and counts the other two, é and 𠮷, as ほか 2 個. Exactly five are all
// named, with no ほか.
INSTANTIATE_TEST_SUITE_P(
    Cases, WriteFailure,
    ::testing::Values(
        WriteFailureCase{"UnwritableFile", [] { fake::make_unwritable(u"C:\\work\\a.cpp"); },
                         u"new", u"「C:\\work\\a.cpp」に書き込めません。読み取り専用です"},
        WriteFailureCase{"FailsPartWay", [] { fake::fail_write_part_way(u"C:\\work\\a.cpp"); },
                         u"new", u"「C:\\work\\a.cpp」に書き込めません。指定されたデバイスに書き込むことができません"},
        // "new" and CR LF are five bytes: they do not fit beside the old file.
        WriteFailureCase{"DriveFull", [] { fake::set_free_space(u'C', 4); }, u"new",
                         u"「C:\\work\\a.cpp」に書き込めません。ディスクの空き容量が足りません"},
        WriteFailureCase{"FolderTakesNoFile", [] { fake::make_unwritable(u"C:\\work"); }, u"new",
                         u"「C:\\work\\a.cpp」に書き込めません。アクセスする権限がありません"},
        WriteFailureCase{"WriteProtected",
                         [] { fake::fail_with(u"C:\\work", {platform::Reason::read_only, 19}); }, u"new",
                         u"「C:\\work\\a.cpp」に書き込めません。読み取り専用です"},
        WriteFailureCase{"TooLarge",
                         [] { fake::fail_step(fake::Step::write_at, 1, {platform::Reason::too_large, 223}); }, u"new",
                         u"「C:\\work\\a.cpp」に書き込めません。ファイルが大きすぎます"},
        WriteFailureCase{"HeldByAnotherProgram",
                         [] { fake::fail_step(fake::Step::put_in_place, 1, {platform::Reason::in_use, 32});
                              // Both the put_in_place step and the open_in_place step fail once
                              // with in_use. Since neither can finish the save, the message gives
                              // the in-use reason.
                              fake::fail_step(fake::Step::open_in_place, 1, {platform::Reason::in_use, 32}); },
                         u"new", u"「C:\\work\\a.cpp」に書き込めません。ほかのプログラムが使用中です"},
        WriteFailureCase{"CharacterTheCodePageCannotHold", [] {}, u"new 😀",
                         u"「C:\\work\\a.cpp」に保存できません。1 行 5 文字目の「😀」(U+1F600) は Shift_JIS にない文字です"},
        WriteFailureCase{"ByteCarriedBeforeWouldJoinACharacter", [] {}, u"x\xDC83\\",
                         u"「C:\\work\\a.cpp」に保存できません。1 行 3 文字目の「\\」(U+005C) は Shift_JIS で書くと前のバイトと合わさって別の文字になります"},
        WriteFailureCase{"SurrogateThatIsNoByte", [] {}, u"\xDC20",
                         u"「C:\\work\\a.cpp」に保存できません。1 行 1 文字目の文字 (U+DC20) は Shift_JIS にない文字です"},
        // Several: how many, and the first five where they are, in one message.
        WriteFailureCase{"SeveralCharactersTheCodePageCannotHold", [] {}, u"int a;\r\n€ 한국어 ✓ café 𠮷",
                         u"「C:\\work\\a.cpp」に保存できません。Shift_JIS にない文字が 7 個あります: "
                         u"2 行 1 文字目の「€」(U+20AC)、2 行 3 文字目の「한」(U+D55C)、2 行 4 文字目の「국」(U+AD6D)、"
                         u"2 行 5 文字目の「어」(U+C5B4)、2 行 7 文字目の「✓」(U+2713) ほか 2 個"},
        WriteFailureCase{"FiveCharactersAreAllNamed", [] {}, u"€\r\n€\r\n€\r\n€\r\n\xDC20",
                         u"「C:\\work\\a.cpp」に保存できません。Shift_JIS にない文字が 5 個あります: "
                         u"1 行 1 文字目の「€」(U+20AC)、2 行 1 文字目の「€」(U+20AC)、3 行 1 文字目の「€」(U+20AC)、"
                         u"4 行 1 文字目の「€」(U+20AC)、5 行 1 文字目の文字 (U+DC20)"},
        // A character that joins a carried byte is named as one that cannot be written so.
        WriteFailureCase{"SeveralWithOneThatJoinsACarriedByte", [] {}, u"x\xDC83\\ ¥",
                         u"「C:\\work\\a.cpp」に保存できません。Shift_JIS で書けない文字が 2 個あります: "
                         u"1 行 3 文字目の「\\」(U+005C、前のバイトと合わさります)、1 行 5 文字目の「¥」(U+00A5)"}),
    [](const auto& info) { return info.param.name; });

// Four refused writes, and their messages in the same order. A missing folder, a read-only folder,
// an empty name and a folder given as the file each have their own reason, and nothing is created
// in C:\readonly.
TEST_F(Core, WriteIntoAMissingOrUnwritableFolderIsReported) {
    fake::make_folder(u"C:\\readonly");
    fake::make_unwritable(u"C:\\readonly");
    EXPECT_FALSE(core::write_source(u"C:\\nowhere\\a.cpp", u"x"));
    EXPECT_FALSE(core::write_source(u"C:\\readonly\\a.cpp", u"x"));
    EXPECT_FALSE(core::write_source(u"", u"x"));
    EXPECT_FALSE(core::write_source(u"C:\\readonly", u"x"));
    EXPECT_EQ(fake::file_bytes(u"C:\\readonly\\a.cpp"), std::nullopt);
    EXPECT_EQ(message_texts(), (std::vector<Text>{u"「C:\\nowhere\\a.cpp」に書き込めません。保存先のフォルダーが見つかりません",
                                                  u"「C:\\readonly\\a.cpp」に書き込めません。アクセスする権限がありません",
                                                  u"「」に書き込めません。ファイル名がありません",
                                                  u"「C:\\readonly」に書き込めません。ファイルではなくフォルダーです"}));
}

// "new" plus CR LF needs 5 bytes against 4 free, so the save fails and leaves no new file behind.
// "ne" plus CR LF is 4 bytes, exactly the free space, so the second save succeeds.
TEST_F(Core, ANewFileOnAFullDriveIsNotLeftBehind) {
    fake::set_free_space(u'C', 4);
    EXPECT_FALSE(core::write_source(u"C:\\work\\new.cpp", u"new"));
    EXPECT_EQ(fake::file_bytes(u"C:\\work\\new.cpp"), std::nullopt);
    EXPECT_TRUE(core::write_source(u"C:\\work\\new.cpp", u"ne"));
    EXPECT_EQ(fake::file_bytes(u"C:\\work\\new.cpp"), "ne\r\n");
    EXPECT_EQ(message_texts(), std::vector<Text>{u"「C:\\work\\new.cpp」に書き込めません。ディスクの空き容量が足りません"});
}

// ---- Out of memory in an event

TEST_F(Core, RunningOutOfMemoryInAnEventIsReportedAndTheProgramGoesOn) {
    // Start-up runs first, so the only message expected is the one about memory.
    start_set_up(u"C:\\bcc\\bcc32.exe");
    int after = 0;
    // The handler throws bad_alloc. The fake's event call gets the report, and the next event
    // still runs, as after == 1 shows.
    fake::fire([] { throw std::bad_alloc(); });
    fake::fire([&after] { ++after; });
    EXPECT_EQ(after, 1);
    EXPECT_EQ(message_texts(), std::vector<Text>{u"メモリが足りないため、操作を中止しました"});
}

// ---- Windows closed by their own handlers

// As on Win32 (destroyed windows freed after the message) and Qt (deleteLater), a window
// closed by its own handler lives until the outermost event returns, then is freed.
TEST(FakeWindows, AWindowClosedByItsOwnButtonLivesUntilTheEventReturns) {
    // This test does not use the Core fixture, so it resets the fake itself.
    fake::reset();
    platform::Window* window = platform::create_window({.name = u"Form2", .caption = u"open"}, {});
    platform::Control* box = platform::create_text_box(window, u"Text1", {0, 0, 100, 100}, platform::TextBoxKind::single_line);
    platform::set_text(box, u"kept");
    Text read_after_close;
    bool inner_ran = false;
    platform::Control* button = platform::create_button(window, u"Command1", {0, 0, 100, 100}, u"OK", [&] {
        // Closes the window from inside its own button's handler. The reads below show it still
        // works until the outermost event returns.
        platform::close_window(window);
        // A nested event: the window must outlive it too.
        fake::fire([&] { inner_ran = true; });
        // Both the text box and the window caption are still readable after the close, giving
        // "kept" + "open".
        read_after_close = platform::text(box) + platform::caption(window);
    });
    fake::fire(button->click);
    EXPECT_TRUE(inner_ran);
    EXPECT_EQ(read_after_close, u"keptopen");
    // Once the outer event has returned, the window can no longer be found.
    EXPECT_EQ(fake::find_window(u"Form2"), nullptr);
    EXPECT_TRUE(fake::ended());
}

// ---- Compile and command prompt

TEST_F(Core, CompileWritesTwiceAndLaunchesFromTheCompilersFolder) {
    // An existing file named bcc32.exe is enough for the compiler to count as found. Its content
    // is never run.
    fake::put_file(u"C:\\tools\\bin\\bcc32.exe", "MZ");
    fake::make_folder(u"C:\\src");
    start_set_up(u"C:\\tools\\bin\\bcc32.exe");
    core::state.source_path = u"C:\\src\\a.cpp";
    // Folder changes are counted from here, so only those made by the compile are compared.
    const size_t before = fake::folder_changes().size();

    // Writes the text, enters the compiler's folder, launches it with the source path as its only
    // argument, then goes back to C:\work.
    core::compile_current(u"int main() {}");

    // With an absolute source path, both writes go to the same file. It holds the text and one CR
    // LF.
    EXPECT_EQ(fake::file_bytes(u"C:\\src\\a.cpp"), "int main() {}\r\n");
    const auto launches = fake::launches();
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0].program, u"C:\\tools\\bin\\bcc32.exe");
    EXPECT_EQ(launches[0].arguments, std::vector<Text>{u"C:\\src\\a.cpp"});
    EXPECT_EQ(launches[0].folder, u"C:\\tools\\bin");
    const auto changes = fake::folder_changes();
    // Exactly two handovers: into the compiler's folder for the launch, then back to the start
    // folder.
    EXPECT_EQ(std::vector<Text>(changes.begin() + before, changes.end()),
              (std::vector<Text>{u"C:\\tools\\bin", u"C:\\work"}));
    EXPECT_EQ(platform::current_folder(), u"C:\\work");
    EXPECT_TRUE(fake::messages().empty());
}

// A compiler path and a source path with spaces and ソ each go over as one argument, not split at
// the spaces.
TEST_F(Core, CompileKeepsSpacesInOneArgumentEach) {
    fake::put_file(u"C:\\Program Files\\bin\\bcc32.exe", "MZ");
    fake::make_folder(u"C:\\My Files");
    start_set_up(u"C:\\Program Files\\bin\\bcc32.exe");
    core::state.source_path = u"C:\\My Files\\ソ a.cpp";
    core::compile_current(u"x");
    const auto launches = fake::launches();
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0].program, u"C:\\Program Files\\bin\\bcc32.exe");
    EXPECT_EQ(launches[0].arguments, std::vector<Text>{u"C:\\My Files\\ソ a.cpp"});
}

// A relative source is written once against C:\work and once against the compiler's folder. The
// compiler, launched there with the relative argument sub\a.cpp, finds its own copy.
TEST_F(Core, CompileOfARelativeSourceWritesOneCopyInEachFolder) {
    fake::put_file(u"C:\\tools\\bin\\bcc32.exe", "MZ");
    fake::make_folder(u"C:\\work\\sub");
    fake::make_folder(u"C:\\tools\\bin\\sub");
    start_set_up(u"C:\\tools\\bin\\bcc32.exe");
    core::state.source_path = u"sub\\a.cpp";
    core::compile_current(u"x");
    EXPECT_EQ(fake::file_bytes(u"C:\\work\\sub\\a.cpp"), "x\r\n");
    EXPECT_EQ(fake::file_bytes(u"C:\\tools\\bin\\sub\\a.cpp"), "x\r\n");
    ASSERT_EQ(fake::launches().size(), 1u);
    EXPECT_EQ(fake::launches()[0].arguments, std::vector<Text>{u"sub\\a.cpp"});
    EXPECT_EQ(fake::launches()[0].folder, u"C:\\tools\\bin");
}

// With no source path, the only thing that happens is a message asking for a save: no folder is
// entered and nothing is launched.
TEST_F(Core, CompileWithoutASourceOnlyAsksForASave) {
    start_set_up(u"C:\\bcc32.exe");
    const size_t before = fake::folder_changes().size();
    core::compile_current(u"x");
    EXPECT_EQ(message_texts(),
              std::vector<Text>{u"ソースファイルを保存してからコンパイルしてください"});
    EXPECT_EQ(fake::folder_changes().size(), before);
    EXPECT_TRUE(fake::launches().empty());
}

struct CompileFailureCase {
    const char* name;
    Text compiler;
    void (*arrange)();
    std::vector<Text> messages;
    std::optional<std::string> written;  // what C:\src\a.cpp holds afterwards
};

// One CompileFailureCase per instance, each run in the Core fixture's fresh world.
class CompileFailure : public Core, public ::testing::WithParamInterface<CompileFailureCase> {};

// Every failure ends with nothing launched and the working folder back at C:\work. written tells
// whether the source got written before the failure.
TEST_P(CompileFailure, IsReportedAndReturnsToTheStartFolder) {
    const CompileFailureCase& c = GetParam();
    fake::put_file(u"C:\\tools\\bin\\bcc32.exe", "MZ");
    fake::make_folder(u"C:\\src");
    start_set_up(c.compiler);
    core::state.source_path = u"C:\\src\\a.cpp";
    c.arrange();
    core::compile_current(u"x");
    EXPECT_EQ(message_texts(), c.messages);
    EXPECT_EQ(fake::file_bytes(u"C:\\src\\a.cpp"), c.written);
    EXPECT_TRUE(fake::launches().empty());
    EXPECT_EQ(platform::current_folder(), u"C:\\work");
}

// The source is written before the compiler is checked, so the cases with a missing, empty or
// failing compiler still leave "x\r\n". When the source itself cannot be written, that is the only
// message, and no launch error follows.
INSTANTIATE_TEST_SUITE_P(
    Cases, CompileFailure,
    ::testing::Values(
        CompileFailureCase{"EmptyCompiler", u"", [] {},
                           {u"起動エラー\nコンパイラーが設定されていません。メニューの setup → compiler setup で "
                            u"bcc32.exe の場所を指示してください"},
                           "x\r\n"},
        CompileFailureCase{"MissingCompiler", u"C:\\tools\\bin\\gone.exe", [] {},
                           {u"起動エラー\n「C:\\tools\\bin\\gone.exe」が見つかりません。setup → compiler setup "
                            u"で指示し直してください"},
                           "x\r\n"},
        CompileFailureCase{"LaunchStartsNothing", u"C:\\tools\\bin\\bcc32.exe",
                           [] { fake::fail_launches(true); }, {u"起動エラー\n「C:\\tools\\bin\\bcc32.exe」を起動できません"},
                           "x\r\n"},
        CompileFailureCase{"SourceCannotBeWritten", u"C:\\tools\\bin\\bcc32.exe",
                           [] { fake::make_unwritable(u"C:\\src"); },
                           {u"「C:\\src\\a.cpp」に書き込めません。アクセスする権限がありません"}, std::nullopt},
        // A network drive that stopped answering: nothing is started there to wait on it.
        CompileFailureCase{"CompilersFolderDoesNotAnswer", u"C:\\tools\\bin\\bcc32.exe",
                           [] { fake::fail_with(u"C:\\tools\\bin", {platform::Reason::not_answering}); },
                           {u"「C:\\tools\\bin」を開けません。応答がありません"}, "x\r\n"}),
    [](const auto& info) { return info.param.name; });

// sub exists under C:\work but not under the compiler's folder. The first copy is written, the
// second is refused with the relative name, and nothing is launched.
TEST_F(Core, ARelativeSourceMissingBesideTheCompilerLaunchesNothing) {
    fake::put_file(u"C:\\tools\\bin\\bcc32.exe", "MZ");
    fake::make_folder(u"C:\\work\\sub");
    start_set_up(u"C:\\tools\\bin\\bcc32.exe");
    core::state.source_path = u"sub\\a.cpp";
    core::compile_current(u"x");
    EXPECT_EQ(message_texts(), std::vector<Text>{u"「sub\\a.cpp」に書き込めません。保存先のフォルダーが見つかりません"});
    EXPECT_TRUE(fake::launches().empty());
    EXPECT_EQ(platform::current_folder(), u"C:\\work");
}

// not_answering is set without a host code. The prompt, like a compile, is not started in a folder
// that does not answer.
TEST_F(Core, APromptInAFolderThatDoesNotAnswerIsNotStarted) {
    fake::put_file(u"C:\\tools\\bin\\bcc32.exe", "MZ");
    start_set_up(u"C:\\tools\\bin\\bcc32.exe");
    fake::fail_with(u"C:\\tools\\bin", {platform::Reason::not_answering});
    core::open_prompt();
    EXPECT_EQ(message_texts(), std::vector<Text>{u"「C:\\tools\\bin」を開けません。応答がありません"});
    EXPECT_TRUE(fake::launches().empty());
    EXPECT_EQ(platform::current_folder(), u"C:\\work");
}

struct PromptCase {
    const char* name;
    Text compiler;
    Text prompt;
    Text folder;
};

// One PromptCase per instance, each run in the Core fixture's fresh world.
class Prompt : public Core, public ::testing::WithParamInterface<PromptCase> {};

// The prompt is launched with no arguments, in the compiler's folder, or in the working folder
// when no compiler is set. The working folder is C:\work again afterwards.
TEST_P(Prompt, OpensInTheCompilersFolder) {
    const PromptCase& c = GetParam();
    fake::put_file(u"C:\\tools\\bin\\bcc32.exe", "MZ");
    start_set_up(c.compiler);
    core::prompt_program = c.prompt;
    core::open_prompt();
    const auto launches = fake::launches();
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0].program, c.prompt);
    EXPECT_TRUE(launches[0].arguments.empty());
    EXPECT_EQ(launches[0].folder, c.folder);
    EXPECT_EQ(platform::current_folder(), u"C:\\work");
    EXPECT_TRUE(fake::messages().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Prompt,
    ::testing::Values(
        PromptCase{"Mavont", u"C:\\tools\\bin\\bcc32.exe", u"cmd.exe", u"C:\\tools\\bin"},
        PromptCase{"Mavo", u"C:\\tools\\bin\\bcc32.exe", u"command.com", u"C:\\tools\\bin"},
        PromptCase{"NoCompilerOpensHere", u"", u"cmd.exe", u"C:\\work"}),
    [](const auto& info) { return info.param.name; });

// fail_launches(true) makes the launch start nothing. The message names the prompt program,
// cmd.exe from the fixture.
TEST_F(Core, APromptThatStartsNothingIsReported) {
    start_set_up(u"C:\\tools\\bin\\bcc32.exe");
    fake::make_folder(u"C:\\tools\\bin");
    fake::fail_launches(true);
    core::open_prompt();
    EXPECT_EQ(message_texts(), std::vector<Text>{u"起動エラー\n「cmd.exe」を起動できません"});
    EXPECT_EQ(platform::current_folder(), u"C:\\work");
}

// Each reason a host gives for a launch that started nothing, in the words the user reads:
// 起動エラー, then why and what to do.
struct LaunchReasonCase {
    const char* name;
    platform::LaunchFailure why;
    Text prompt_program;  // empty: a compile
    Text second_line;
};

// One LaunchReasonCase per instance, each run in the Core fixture's fresh world.
class LaunchFailed : public Core, public ::testing::WithParamInterface<LaunchReasonCase> {};

// The setup is the same for both kinds. An empty prompt_program makes the case a compile; any
// other value opens that prompt.
TEST_P(LaunchFailed, WhyIsToldOnTheSecondLine) {
    const LaunchReasonCase& c = GetParam();
    fake::put_file(u"C:\\tools\\bin\\bcc32.exe", "MZ");
    fake::make_folder(u"C:\\src");
    start_set_up(u"C:\\tools\\bin\\bcc32.exe");
    core::state.source_path = u"C:\\src\\a.cpp";
    fake::fail_launches_with(c.why);
    if (c.prompt_program.empty()) {
        core::compile_current(u"x");
    } else {
        core::prompt_program = c.prompt_program;
        core::open_prompt();
    }
    // Every reason gives one message: 起動エラー and a line break, then the case's own second line.
    EXPECT_EQ(message_texts(), std::vector<Text>{u"起動エラー\n" + c.second_line});
    EXPECT_TRUE(fake::launches().empty());
    EXPECT_EQ(platform::current_folder(), u"C:\\work");
}

using platform::LaunchReason;
// The compiler's name as messages show it, in 「」 brackets, shared by the compile cases below.
constexpr const char16_t* compiler = u"「C:\\tools\\bin\\bcc32.exe」";

// Only command.com that is not found gets the advice to use Mavont.exe. cmd.exe not found, or not
// a program, is told plainly, without the setup hint that a compile gets. OtherInTheHostsWords
// carries the host's own words for not_ready.
INSTANTIATE_TEST_SUITE_P(
    Cases, LaunchFailed,
    ::testing::Values(
        LaunchReasonCase{"NotFound", {LaunchReason::not_found, 2}, u"",
                         compiler + Text(u"が見つかりません。setup → compiler setup で指示し直してください")},
        LaunchReasonCase{"Folder", {LaunchReason::folder, 5}, u"",
                         compiler + Text(u"はファイルではなくフォルダーです。setup → compiler setup で指示し直してください")},
        LaunchReasonCase{"NotRunnable", {LaunchReason::not_runnable, 13}, u"",
                         compiler + Text(u"には実行の許可がありません (chmod +x で付けられます)")},
        LaunchReasonCase{"NotAProgram", {LaunchReason::not_a_program, 193}, u"",
                         compiler + Text(u"は実行できるプログラムではありません。setup → compiler setup で指示し直してください")},
        LaunchReasonCase{"NoAccess", {LaunchReason::no_access, 5}, u"",
                         compiler + Text(u"にアクセスする権限がありません")},
        LaunchReasonCase{"NoTerminal", {LaunchReason::no_terminal, 0}, u"",
                         u"表示する端末を開けません。xterm をインストールして、画面のあるセッションから起動してください"},
        LaunchReasonCase{"RefusedArgument", {LaunchReason::refused_argument, 0}, u"",
                         compiler + Text(u"はバッチファイルです。% や \" や改行を含むパスは渡せません")},
        LaunchReasonCase{"OtherInTheHostsWords", {LaunchReason::other, fake::not_ready}, u"",
                         compiler + Text(u"を起動できません。デバイスの準備ができていません")},
        LaunchReasonCase{"NoCommandCom", {LaunchReason::not_found, 2}, u"command.com",
                         u"この Windows には command.com がありません (64 ビット版の Windows にはありません)。"
                         u"dos prompt には Mavont.exe を使ってください"},
        LaunchReasonCase{"PromptNotFound", {LaunchReason::not_found, 2}, u"cmd.exe", u"「cmd.exe」が見つかりません"},
        LaunchReasonCase{"PromptNotAProgram", {LaunchReason::not_a_program, 193}, u"cmd.exe",
                         u"「cmd.exe」は実行できるプログラムではありません"}),
    [](const auto& info) { return info.param.name; });

// Names are shown as they are: the characters that would break a line or turn text around
// are marked, every other one kept.
struct VisibleNameCase {
    const char* name;
    Text given;
    Text shown;
};

// No fixture: visible_name is given a text and returns one, and it reads or sets no state of the
// fake.
class VisibleName : public ::testing::TestWithParam<VisibleNameCase> {};

// A marked character becomes <U+XXXX>, with four uppercase hex digits, in its place. Everything
// else is copied as it is.
TEST_P(VisibleName, MarksWhatWouldActOnTheText) {
    EXPECT_EQ(core::messages::visible_name(GetParam().given), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VisibleName,
    ::testing::Values(
        VisibleNameCase{"Plain", u"C:\\src\\日本語 a.cpp", u"C:\\src\\日本語 a.cpp"},
        VisibleNameCase{"RightToLeftOverride", u"line\u202Eppc.exe", u"line<U+202E>ppc.exe"},
        VisibleNameCase{"LineBreaks", u"a\r\nb\n.cpp", u"a<U+000D><U+000A>b<U+000A>.cpp"},
        VisibleNameCase{"NulTabAndDelete", Text(u"a\0b\tc\x7F", 6), u"a<U+0000>b<U+0009>c<U+007F>"},
        VisibleNameCase{"Marks", u"\u200E\u200F", u"<U+200E><U+200F>"},
        VisibleNameCase{"Embeddings", u"\u202A\u202B\u202C\u202D", u"<U+202A><U+202B><U+202C><U+202D>"},
        VisibleNameCase{"Isolates", u"\u2066\u2067\u2068\u2069", u"<U+2066><U+2067><U+2068><U+2069>"},
        // Their neighbours are kept: zero-width joiners, separators, C1 and the next isolates.
        VisibleNameCase{"Neighbours", u"\u200D\u2028\u2029\u206A\u0080 ", u"\u200D\u2028\u2029\u206A\u0080 "}),
    [](const auto& info) { return info.param.name; });

// A file written in place (it has another name) whose old bytes cannot be kept, as the
// folder for the copy cannot be made: that folder is named, and why, not the file's.
TEST_F(Core, AnInPlaceSaveWithoutAFolderForItsCopyNamesThatFolder) {
    fake::put_file(u"C:\\src\\a.cpp", "old\r\n");
    // Gives the file a second link, so the save writes it in place and must first keep a copy of
    // its old bytes.
    fake::set_links(u"C:\\src\\a.cpp", 2);
    fake::make_folder(u"C:\\Users\\me\\AppData\\Local");
    // The folder above the copy folder refuses writes, so the Mavo folder under it cannot be made.
    fake::make_unwritable(u"C:\\Users\\me\\AppData\\Local");
    start_set_up(u"C:\\bcc32.exe");
    // The empty encoding {} is passed explicitly. The save fails before it touches the file, which
    // still holds "old\r\n" afterwards.
    EXPECT_FALSE(core::write_source(u"C:\\src\\a.cpp", u"new\r\n", {}));
    EXPECT_EQ(message_texts(),
              std::vector<Text>{u"「C:\\src\\a.cpp」に書き込めません。元の内容の控えを置くフォルダー"
                                u"「C:\\Users\\me\\AppData\\Local\\Mavo」を作れません (アクセスする権限がありません)"});
    EXPECT_EQ(fake::file_bytes(u"C:\\src\\a.cpp"), "old\r\n");
}

TEST_F(Core, AMessageMarksOnlyTheName) {
    // The launch error's own line break stays; the one in the name is marked.
    fake::make_folder(u"C:\\src");
    // The compiler path holds an LF and U+202E. Both are marked in the message, while the line
    // break after 起動エラー stays a real one.
    start_set_up(u"C:\\tools\\a\nb\u202E.exe");
    core::state.source_path = u"C:\\src\\a.cpp";
    core::compile_current(u"x");
    EXPECT_EQ(message_texts(),
              std::vector<Text>{u"起動エラー\n「C:\\tools\\a<U+000A>b<U+202E>.exe」が見つかりません。"
                                u"setup → compiler setup で指示し直してください"});
}

}  // namespace
