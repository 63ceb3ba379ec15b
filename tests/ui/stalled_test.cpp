// A file or folder whose server stopped answering (a network drive): every call the window
// waits on gives up within the limit, the user is told, the editor keeps its text, and a
// save given up on completes once the server is back, never over a newer one.
#include "core/files.h"
#include "core/state.h"
#include "tests/support/fake/fake.h"
#include "ui/ui.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

namespace {

using platform::Text;

class Stalled : public ::testing::Test {
public:
    void SetUp() override {
        fake::reset();
        fake::put_file(u"C:\\mavo.ini", "C:\\tools\\bcc32.exe\r\n");
        fake::put_file(u"C:\\tools\\bcc32.exe", "");
        fake::put_file(u"C:\\net\\a.cpp", "old\r\n");
        fake::put_file(u"C:\\work\\b.cpp", "local\r\n");
        ui::start_program();
    }
    void TearDown() override {
        // Whatever still waits goes on and ends before the next test's world is made.
        fake::answer_again();
        settle();
        platform::end_program();
    }

    // Until no job given up on is still running.
    static void settle() {
        for (int i = 0; i < 2000 && core::still_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    static void choose(const Text& item) {
        for (const auto& title : fake::find_window(u"Form1")->menu)
            for (const auto& entry : title.items)
                if (entry.caption == item) return fake::fire(entry.click);
        FAIL() << "no menu item " << std::string(item.begin(), item.end());
    }
    static platform::Control* editor() { return fake::find_control(fake::find_window(u"Form1"), u"Text1"); }
    // The dialog `window` (opened by `item`) given `path` and OK.
    static void pick(const Text& item, const Text& window, const Text& path) {
        choose(item);
        ok(window, path);
    }
    static void ok(const Text& window, const Text& path) {
        platform::Window* dialog = fake::find_window(window);
        ASSERT_TRUE(dialog);
        fake::find_control(dialog, u"Text1")->text = path;
        fake::fire(fake::find_control(dialog, u"Command1")->click);
    }
    static void open_a() {
        pick(u"open", u"Form2", u"C:\\net\\a.cpp");
        ASSERT_EQ(core::state.source_path, u"C:\\net\\a.cpp");
    }
    static std::vector<Text> texts_since(std::size_t shown) {
        std::vector<Text> texts;
        const auto all = fake::messages();
        for (std::size_t i = shown; i < all.size(); ++i) texts.push_back(all[i].text);
        return texts;
    }
};

struct StallCase {
    const char* name;
    Text stalled;                                  // what stops answering
    std::function<void()> before;                  // done while it answers
    std::function<void()> act;                     // the user's command
    Text told;                                     // the message
};

class StallTable : public Stalled, public ::testing::WithParamInterface<StallCase> {};

const Text not_answering_write = u"「C:\\net\\a.cpp」に書き込めません。応答がありません";

TEST_P(StallTable, IsToldInTimeAndTheEditorKeepsItsText) {
    const StallCase& c = GetParam();
    if (c.before) c.before();
    editor()->text = u"typed\r\n";
    fake::stop_answering(c.stalled);
    const std::size_t shown = fake::messages().size();
    const Text source = core::state.source_path, compiler = core::state.compiler_path;
    c.act();  // returns: the window was not held
    EXPECT_EQ(texts_since(shown), std::vector<Text>{c.told});
    EXPECT_EQ(fake::calls_waiting(), 1) << "the call given up on still waits, on its own thread";
    EXPECT_EQ(editor()->text, u"typed\r\n");
    EXPECT_EQ(core::state.source_path, source);
    EXPECT_EQ(core::state.compiler_path, compiler);
    EXPECT_TRUE(fake::launches().empty());
    // The menus still work: a dialog opens and closes.
    choose(u"open");
    ASSERT_TRUE(fake::find_window(u"Form2"));
    fake::fire(fake::find_control(fake::find_window(u"Form2"), u"Command2")->click);
}

INSTANTIATE_TEST_SUITE_P(
    All, StallTable,
    ::testing::Values(
        StallCase{"Open", u"C:\\net", nullptr, [] { Stalled::pick(u"open", u"Form2", u"C:\\net\\a.cpp"); },
                  u"「C:\\net\\a.cpp」を開けません。応答がありません"},
        StallCase{"Save", u"C:\\net", [] { Stalled::open_a(); }, [] { Stalled::pick(u"save", u"Form3", u"C:\\net\\a.cpp"); },
                  not_answering_write},
        StallCase{"SaveAsANewPath", u"C:\\net", nullptr, [] { Stalled::pick(u"save", u"Form3", u"C:\\net\\new.cpp"); },
                  u"「C:\\net\\new.cpp」に書き込めません。応答がありません"},
        StallCase{"Compile", u"C:\\net", [] { Stalled::open_a(); }, [] { Stalled::choose(u"compile"); }, not_answering_write},
        StallCase{"CompilesLaunch", u"C:\\tools",
                  [] { Stalled::pick(u"open", u"Form2", u"C:\\work\\b.cpp"); }, [] { Stalled::choose(u"compile"); },
                  u"起動エラー\n応答がありません"},
        StallCase{"SettingsWrite", u"C:\\mavo.ini", [] { Stalled::choose(u"compiler setup"); },
                  [] { Stalled::ok(u"Form4", u"C:\\other\\bcc32.exe"); },
                  u"「mavo.ini」に書き込めません。応答がありません"}),
    [](const auto& info) { return info.param.name; });

// A settings file that does not answer at start: told, and the program starts.
TEST_F(Stalled, ASettingsFileThatDoesNotAnswerAtStartIsTold) {
    platform::end_program();
    fake::reset();
    fake::put_file(u"C:\\net\\mavo.ini", "C:\\tools\\bcc32.exe\r\n");
    ASSERT_TRUE(platform::set_current_folder(u"C:\\net"));
    fake::stop_answering(u"C:\\net\\mavo.ini");
    ui::start_program();
    const auto texts = texts_since(0);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], u"「mavo.ini」を開けません。応答がありません");
    EXPECT_EQ(core::state.compiler_path, u"");
    ASSERT_TRUE(fake::find_window(u"Form1"));
    EXPECT_TRUE(fake::find_window(u"Form1")->visible);
}

// A second save of a file whose save is still stuck is refused at once, with no second
// wait; once the server is back the stuck save completes, and a later save is the one that
// stays.
TEST_F(Stalled, AStuckSaveCompletesLaterAndNeverOverANewerOne) {
    open_a();
    editor()->text = u"first";
    fake::stop_answering(u"C:\\net");
    choose(u"save");
    fake::find_control(fake::find_window(u"Form3"), u"Text1")->text = u"C:\\net\\a.cpp";
    fake::fire(fake::find_control(fake::find_window(u"Form3"), u"Command1")->click);
    ASSERT_TRUE(core::still_running(u"C:\\net\\a.cpp"));

    editor()->text = u"second";
    std::size_t shown = fake::messages().size();
    const auto start = std::chrono::steady_clock::now();
    choose(u"compile");  // saves the same file
    EXPECT_LT(std::chrono::steady_clock::now() - start, platform::answer_limit) << "waited again on it";
    EXPECT_EQ(texts_since(shown), std::vector<Text>{not_answering_write});
    EXPECT_EQ(fake::calls_waiting(), 1) << "one thread waits on the file, however often it is asked for";
    EXPECT_TRUE(fake::launches().empty());

    fake::answer_again();
    settle();
    EXPECT_EQ(fake::file_bytes(u"C:\\net\\a.cpp"), "first\r\n") << "the save given up on completed";
    shown = fake::messages().size();
    fake::fire(fake::find_control(fake::find_window(u"Form3"), u"Command1")->click);
    EXPECT_EQ(texts_since(shown), std::vector<Text>{});
    settle();
    EXPECT_EQ(fake::file_bytes(u"C:\\net\\a.cpp"), "second\r\n");
}

// A launch given up on, its program's folder not answering, never starts later: once the
// folder answers again, no compiler window opens behind the user's back, and the next
// compile starts the one compiler.
TEST_F(Stalled, ALaunchGivenUpOnNeverStartsLater) {
    fake::put_file(u"C:\\tools\\bcc32.exe", "MZ");
    pick(u"open", u"Form2", u"C:\\work\\b.cpp");
    fake::stop_answering(u"C:\\tools");
    const std::size_t shown = fake::messages().size();
    choose(u"compile");
    EXPECT_EQ(texts_since(shown), std::vector<Text>{u"起動エラー\n応答がありません"});
    ASSERT_TRUE(core::still_running());

    fake::answer_again();
    settle();
    EXPECT_FALSE(core::still_running());
    EXPECT_TRUE(fake::launches().empty()) << "the launch given up on started when the folder answered";

    choose(u"compile");
    settle();
    ASSERT_EQ(fake::launches().size(), 1u);
    EXPECT_EQ(fake::launches()[0].program, u"C:\\tools\\bcc32.exe");
}

}  // namespace
