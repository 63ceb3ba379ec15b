// A file that cannot be opened or saved is reported with why, in the same words on every
// host; a character the file's character set cannot hold is named with where it is.
#include "tests/scenarios/scenario.h"

#include "platform/platform.h"

#include <functional>

namespace scenarios {
namespace {

enum class Action { open, save };

struct ReasonCase {
    const char* name;
    std::vector<Text> target;  // below the work folder, part by part
    Action action;
    // What is there before the program starts, given the target's full path.
    std::function<void(Driver&, const Text& target)> arrange;
    Text tail;  // the message after 「target」
    bool open_first = false;  // the target is opened first, then saved with `typed`
    Text typed = u"x";
};

// UTF-16 as Notepad writes it (a byte order mark) and as PowerShell's ">" does.
const std::string utf16_with_mark("\xFF\xFEi\0n\0t\0 \0a\0;\0\r\0\n\0", 18);
const std::string utf16_without_mark("i\0n\0t\0 \0a\0;\0\r\0\n\0", 16);
// "int a;", then a comment in Shift_JIS (日本語), bytes no UTF-8 reader takes.
const std::string shift_jis_source = "int a;\r\n// \x93\xFA\x96\x7B\x8C\xEA\r\n";

class Reason : public Scenario, public ::testing::WithParamInterface<ReasonCase> {
protected:
    Text target() {
        Text path = work();
        for (const Text& part : GetParam().target) path = in(path, part);
        return path;
    }
};

TEST_P(Reason, IsToldAndNothingChanges) {
    const ReasonCase& c = GetParam();
    const Text path = target();
    if (c.arrange) c.arrange(*d, path);
    const std::optional<std::string> before = d->read_file(path);
    start_set_up();
    if (c.open_first) {
        d->choose_menu(u"file", u"open");
        d->type_text(u"Form2", u"Text1", path);
        d->press(u"Form2", u"Command1");
        ASSERT_TRUE(message_texts().empty());
    }
    const Text window = c.action == Action::open ? u"Form2" : u"Form3";
    d->type_text(u"Form1", u"Text1", c.typed);
    d->choose_menu(u"file", c.action == Action::open ? u"open" : u"save");
    d->type_text(window, u"Text1", path);
    d->press(window, u"Command1");
    EXPECT_EQ(message_texts(), std::vector<Text>{u"「" + path + u"」" + c.tail});
    // The dialog stays for the path to be mended; the file and the editor are as they were.
    EXPECT_TRUE(is_open(window));
    EXPECT_EQ(d->read_file(path), before);
    EXPECT_EQ(d->text(u"Form1", u"Text1"), c.typed);
}

INSTANTIATE_TEST_SUITE_P(
    All, Reason,
    ::testing::Values(
        ReasonCase{"OpenAMissingFile", {u"missing.cpp"}, Action::open, nullptr, u"を開けません。ファイルが見つかりません"},
        ReasonCase{"OpenAFoldersName", {u"sub"}, Action::open,
                   [](Driver& d, const Text& target) { d.make_folder(target); },
                   u"を開けません。ファイルではなくフォルダーです"},
        ReasonCase{"OpenAUtf16File", {u"notepad.cpp"}, Action::open,
                   [](Driver& d, const Text& target) { d.write_file(target, utf16_with_mark); },
                   u"を開けません。UTF-16 で書かれたファイルです"},
        ReasonCase{"OpenAUtf16FileWithoutAByteOrderMark", {u"powershell.cpp"}, Action::open,
                   [](Driver& d, const Text& target) { d.write_file(target, utf16_without_mark); },
                   u"を開けません。UTF-16 で書かれたファイルです"},
        ReasonCase{"SaveIntoAMissingFolder", {u"missing", u"a.cpp"}, Action::save, nullptr,
                   u"に書き込めません。保存先のフォルダーが見つかりません"},
        ReasonCase{"SaveOverAFolder", {u"sub"}, Action::save,
                   [](Driver& d, const Text& target) { d.make_folder(target); },
                   u"に書き込めません。ファイルではなくフォルダーです"},
        ReasonCase{"SaveOverAReadOnlyFile", {u"locked.cpp"}, Action::save,
                   [](Driver& d, const Text& target) {
                       d.write_file(target, "old\r\n");
                       d.make_unwritable(target);
                   },
                   u"に書き込めません。読み取り専用です"},
        // ¥ (U+00A5, which some Japanese keyboards type) has no code in Shift_JIS: the
        // third line's seventh character, counted as the editor shows it.
        ReasonCase{"SaveAYenSignInAShiftJisFile", {u"sjis.cpp"}, Action::save,
                   [](Driver& d, const Text& target) { d.write_file(target, shift_jis_source); },
                   u"に保存できません。3 行 7 文字目の「¥」(U+00A5) は Shift_JIS にない文字です", true,
                   u"int a;\r\n// 日本語\r\nputs(\"¥n\");\r\n"},
        // Several pasted at once: counted, and the first five named, in one message.
        ReasonCase{"SaveSeveralCharactersAShiftJisFileCannotHold", {u"sjis.cpp"}, Action::save,
                   [](Driver& d, const Text& target) { d.write_file(target, shift_jis_source); },
                   u"に保存できません。Shift_JIS にない文字が 7 個あります: 3 行 1 文字目の「€」(U+20AC)、"
                   u"3 行 3 文字目の「한」(U+D55C)、3 行 4 文字目の「국」(U+AD6D)、3 行 5 文字目の「어」(U+C5B4)、"
                   u"3 行 7 文字目の「✓」(U+2713) ほか 2 個",
                   true, u"int a;\r\n// 日本語\r\n€ 한국어 ✓ café 𠮷\r\n"}),
    [](const auto& info) { return info.param.name; });

// Windows takes these names as devices in any folder, whatever follows the name: the save
// is refused as a device, and the message names the path as the user typed it, in the
// folder the dialog shows, never the device's own path (\\.\nul) or the system's words
// for a handle it could not use.
TEST_F(Scenario, ADeviceByAnyNameIsRefusedAsADevice) {
    if (platform::path_separator() != u'\\') GTEST_SKIP() << "only Windows has device names";
    start_set_up();
    d->type_text(u"Form1", u"Text1", u"x");
    d->choose_menu(u"file", u"save");
    for (const Text& name : {Text(u"nul.cpp"), Text(u"CON"), Text(u"con."), Text(u"COM1.h")}) {
        SCOPED_TRACE(std::string(name.begin(), name.end()));
        d->type_text(u"Form3", u"Text1", name);
        d->press(u"Form3", u"Command1");
        EXPECT_EQ(message_texts(),
                  std::vector<Text>{u"「" + in(work(), name) + u"」に書き込めません。ファイルではなくデバイスです"});
        EXPECT_TRUE(is_open(u"Form3"));
    }
}

}  // namespace
}  // namespace scenarios
