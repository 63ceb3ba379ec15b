// A compile that starts nothing says why, under its first line 起動エラー, with what to do:
// each reason a host gives for real, in the same words on every host.
#include "tests/scenarios/scenario.h"

#include <functional>

namespace scenarios {
namespace {

struct LaunchErrorCase {
    const char* name;
    Text compiler;  // below the work folder; empty: none set up
    // What is there before the program starts, given the compiler's full path.
    std::function<void(Driver&, const Text& compiler)> arrange;
    // The second line after 「compiler」 (set up) or whole (none set up); a host without
    // run bits (Windows, and the fake, which keeps Windows' rules) may say another.
    Text why;
    Text why_on_windows;
};

const Text point_again = u"。setup → compiler setup で指示し直してください";

class LaunchError : public Scenario, public ::testing::WithParamInterface<LaunchErrorCase> {};

TEST_P(LaunchError, SaysWhyOnItsSecondLine) {
    const LaunchErrorCase& c = GetParam();
    const Text compiler = c.compiler.empty() ? Text() : in(work(), c.compiler);
    if (c.arrange) c.arrange(*d, compiler);
    if (compiler.empty()) {
        d->start();
        EXPECT_EQ(message_texts(), std::vector<Text>{setup_reminder});
    } else {
        start_set_up(compiler);
    }
    d->choose_menu(u"file", u"save");
    d->type_text(u"Form3", u"Text1", in(work(), u"a.cpp"));
    d->press(u"Form3", u"Command1");
    d->choose_menu(u"compile", u"compile");

    const bool windows = platform::path_separator() == u'\\' && !c.why_on_windows.empty();
    const Text why = windows ? c.why_on_windows : c.why;
    EXPECT_EQ(message_texts(), std::vector<Text>{launch_error_because(compiler.empty() ? why : u"「" + compiler + u"」" + why)});
    EXPECT_EQ(d->read_file(in(work(), u"a.cpp")), "\r\n");
    EXPECT_EQ(d->current_folder(), work());
    EXPECT_TRUE(d->compiler_launches(0).empty());
}

INSTANTIATE_TEST_SUITE_P(
    All, LaunchError,
    ::testing::Values(
        LaunchErrorCase{"NoCompilerSetUp", u"", nullptr,
                        u"コンパイラーが設定されていません。メニューの setup → compiler setup で bcc32.exe "
                        u"の場所を指示してください",
                        u""},
        LaunchErrorCase{"MissingCompiler", u"missing.exe", nullptr, u"が見つかりません" + point_again, u""},
        LaunchErrorCase{"AFolder", u"compiler", [](Driver& d, const Text& compiler) { d.make_folder(compiler); },
                        u"はファイルではなくフォルダーです" + point_again, u""},
        // A text file: on POSIX it lacks its run bit first; Windows runs no text at all.
        LaunchErrorCase{"ATextFile", u"bcc32.exe",
                        [](Driver& d, const Text& compiler) { d.write_file(compiler, "notes\r\n"); },
                        u"には実行の許可がありません (chmod +x で付けられます)",
                        u"は実行できるプログラムではありません" + point_again},
        // With its run bit too, it is still no program.
        LaunchErrorCase{"ARunnableTextFile", u"bcc32.exe",
                        [](Driver& d, const Text& compiler) {
                            d.write_file(compiler, "notes\r\n");
                            d.make_runnable(compiler);
                        },
                        u"は実行できるプログラムではありません" + point_again, u""}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace scenarios
