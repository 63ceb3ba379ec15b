// Launching through the POSIX backend: stand-ins record what they were started with.
#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <pwd.h>
#include <optional>
#include <thread>

#include "tests/support/posix/posix_testing.h"
#include "tests/support/posix/support.h"

namespace {

using namespace mavo_test;
using platform::Text;

std::vector<std::string> lines_of(const std::string& bytes) {
    std::vector<std::string> lines;
    std::istringstream in(bytes);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A script that writes its working folder, then $0 and each argument, one a line, to
// `record`.
void write_recorder(const fs::path& script, const fs::path& record) {
    write_bytes(script, "#!/bin/sh\nprintf '%s\\n' \"$PWD\" \"$0\" \"$@\" > '" + record.string() + "'\n");
    fs::permissions(script, fs::perms(0755));
}

// The test waits for its own child: the launcher only reaps what has ended.
int wait_for(long long pid) {
    int status = -1;
    if (::waitpid(static_cast<pid_t>(pid), &status, 0) != pid) return -1;
    return status;
}

class Launch : public testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(temp / "bin");
        fs::create_directories(temp / "work dir");
        write_recorder(temp / "bin" / "standin", temp / "record");
        // Runs the program straight away, in place of a terminal; no shell reads the
        // arguments ("$@" hands them over untouched).
        platform::posix_testing::set_terminal_for_tests({"/bin/sh", "-c", "exec \"$@\"", "sh"});
        saved_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
        // A terminal needs a display; the stand-ins need none, but the launcher asks.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"})
            saved_display_.emplace_back(name, std::getenv(name) ? std::optional<std::string>(std::getenv(name)) : std::nullopt);
        if (!std::getenv("DISPLAY")) ::setenv("DISPLAY", ":mavo-test", 1);
    }
    void TearDown() override {
        platform::posix_testing::set_terminal_for_tests({});
        ::setenv("PATH", saved_path_.c_str(), 1);
        for (const auto& [name, value] : saved_display_) {
            if (value) ::setenv(name, value->c_str(), 1);
            else ::unsetenv(name);
        }
    }

    std::vector<std::string> record() { return lines_of(read_bytes(temp / "record")); }

    TempFolder temp;
    KeepWorkingFolder keep;
    std::string saved_path_;
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_display_;
};

TEST_F(Launch, ArgumentsArriveWholeInTheWorkingFolder) {
    ASSERT_TRUE(platform::set_current_folder(text_of(temp / "work dir")));
    const std::vector<Text> arguments = {u"C:\\Program Files\\ソース 表.cpp", u"$HOME `id` ; *", u""};
    const long long pid = platform::launch_program(text_of(temp / "bin" / "standin"), arguments);
    ASSERT_GT(pid, 0);
    ASSERT_EQ(wait_for(pid), 0);
    const std::vector<std::string> expected = {
        fs::canonical(temp / "work dir").string(),
        (temp / "bin" / "standin").string(),
        "C:\\Program Files\\\xE3\x82\xBD\xE3\x83\xBC\xE3\x82\xB9 \xE8\xA1\xA8.cpp",
        "$HOME `id` ; *",
        "",
    };
    EXPECT_EQ(record(), expected);
}

TEST_F(Launch, ProgramIsFoundAsTheShellWouldFindIt) {
    ::setenv("PATH", ("/nonexistent:" + (temp / "bin").string()).c_str(), 1);
    ASSERT_TRUE(platform::set_current_folder(text_of(temp.path())));
    const std::pair<Text, std::string> cases[] = {
        {u"standin", (temp / "bin" / "standin").string()},  // a bare name, on PATH
        {u"bin/standin", "bin/standin"},                      // a relative path
        {u"./bin/standin", "./bin/standin"},
    };
    for (const auto& [program, ran] : cases) {
        fs::remove(temp / "record");
        const long long pid = platform::launch_program(program, {u"x"});
        ASSERT_GT(pid, 0) << ran;
        ASSERT_EQ(wait_for(pid), 0) << ran;
        EXPECT_EQ(record(), (std::vector<std::string>{fs::canonical(temp.path()).string(), ran, "x"}));
    }
}

TEST_F(Launch, NothingStartsForAMissingProgram) {
    write_bytes(temp / "bin" / "plain", "#!/bin/sh\n");  // not executable
    ::setenv("PATH", (temp / "bin").string().c_str(), 1);
    ASSERT_TRUE(platform::set_current_folder(text_of(temp.path())));
    const Text cases[] = {
        u"",
        u"no-such-compiler",
        u"plain",
        text_of(temp / "bin" / "plain"),
        text_of(temp / "bin"),
        text_of(temp / "missing" / "bcc32"),
        u"bin/no-such-compiler",
        u"sh",  // on the usual PATH, but not on this one
    };
    for (const Text& program : cases) {
        EXPECT_EQ(platform::launch_program(program, {u"a.cpp"}), 0)
            << std::string(program.begin(), program.end());
    }
    EXPECT_FALSE(fs::exists(temp / "record"));
}

char process_state(long long pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return '-';  // no such process
    const auto close = line.rfind(')');
    return close + 2 < line.size() ? line[close + 2] : '?';
}

TEST_F(Launch, WithoutADisplayNoTerminalStarts) {
    // The real terminal path, with an xterm that records itself on PATH.
    platform::posix_testing::set_terminal_for_tests({});
    write_recorder(temp / "bin" / "xterm", temp / "record");
    ::setenv("PATH", (temp / "bin").c_str(), 1);
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    EXPECT_EQ(platform::launch_program(u"standin", {u"a.cpp"}), 0);
    ::setenv("DISPLAY", "", 1);
    EXPECT_EQ(platform::launch_program(u"standin", {u"a.cpp"}), 0);
    EXPECT_FALSE(fs::exists(temp / "record"));
    // Wayland alone is a display too.
    ::setenv("WAYLAND_DISPLAY", "wayland-0", 1);
    const long long pid = platform::launch_program(u"standin", {u"a.cpp"});
    ASSERT_GT(pid, 0);
    EXPECT_EQ(wait_for(pid), 0);
    EXPECT_TRUE(fs::exists(temp / "record"));
}

TEST_F(Launch, ATerminalThatEndsAtOnceWithAnErrorStartedNothing) {
    struct Case {
        const char* terminal;  // a shell script standing in for the terminal
        bool started;
    };
    for (const Case& c : {Case{"echo \"Can't open display\" >&2; exit 1", false}, Case{"kill -9 $$", false},
                          Case{"exit 0", true},  // handed its window to a server and ended
                          Case{"sleep 1", true}}) {
        platform::posix_testing::set_terminal_for_tests({"/bin/sh", "-c", c.terminal, "sh"});
        const long long pid = platform::launch_program(text_of(temp / "bin" / "standin"), {u"a.cpp"});
        if (!c.started) {
            EXPECT_EQ(pid, 0) << c.terminal;
            continue;
        }
        ASSERT_GT(pid, 0) << c.terminal;
        // Still the caller's to wait for.
        EXPECT_EQ(wait_for(pid), 0) << c.terminal;
    }
}

TEST_F(Launch, EndedProgramsAreReapedByTheNextLaunch) {
    const Text standin = text_of(temp / "bin" / "standin");
    const long long first = platform::launch_program(standin, {});
    ASSERT_GT(first, 0);
    for (int i = 0; i < 500 && process_state(first) != 'Z'; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(process_state(first), 'Z') << "the first stand-in did not end";

    const long long second = platform::launch_program(standin, {});
    ASSERT_GT(second, 0);
    EXPECT_EQ(process_state(first), '-') << "the ended stand-in is still a zombie";
    EXPECT_EQ(wait_for(second), 0);
}

TEST(Prompt, IsTheLoginShell) {
    const passwd* user = ::getpwuid(::getuid());
    ASSERT_NE(user, nullptr);
    const Text shell = platform::command_interpreter(u"command.com");
    const std::string login = user->pw_shell;
    const bool has_shell = !login.ends_with("nologin") && !login.ends_with("false");
    EXPECT_EQ(shell, has_shell ? text_of(login) : Text(u"/bin/sh"));
    EXPECT_EQ(platform::command_interpreter(u"cmd.exe"), shell);  // the Windows name plays no part
}

TEST(Prompt, AnAccountWithoutAShellGetsShNotNologin) {
    if (!running_as_root()) GTEST_SKIP() << "needs root to become nobody";
    const passwd* nobody = ::getpwuid(65534);
    ASSERT_NE(nobody, nullptr);
    ASSERT_TRUE(std::string(nobody->pw_shell).ends_with("nologin") || std::string(nobody->pw_shell).ends_with("false"))
        << nobody->pw_shell;
    EXPECT_EQ(as_unprivileged([] { return platform::command_interpreter(u"command.com") == u"/bin/sh" ? 0 : 1; }), 0);
}

// The real terminal path, with stand-ins named like terminals on PATH.
struct TerminalCase {
    const char* what;
    const char* x_terminal_emulator;  // what it links to: "" none
    bool xterm;                       // an xterm on PATH
    std::vector<std::string> expected;  // after $PWD; "" : nothing starts
};

class Terminal : public Launch, public testing::WithParamInterface<TerminalCase> {};

TEST_P(Terminal, KeepsItsWindowOpenWherePossible) {
    const TerminalCase& c = GetParam();
    platform::posix_testing::set_terminal_for_tests({});
    const auto terms = temp / "terms";
    fs::create_directories(terms / "real");
    write_recorder(terms / "real" / "xterm", temp / "record");
    write_recorder(terms / "real" / "gnome-terminal", temp / "record");
    if (c.xterm) fs::create_symlink("real/xterm", terms / "xterm");
    // As the alternatives system does it: a chain of links to the real program.
    if (*c.x_terminal_emulator) {
        fs::create_symlink(std::string("real/") + c.x_terminal_emulator, terms / "alternative");
        fs::create_symlink("alternative", terms / "x-terminal-emulator");
    }
    ::setenv("PATH", terms.c_str(), 1);
    ASSERT_TRUE(platform::set_current_folder(text_of(temp / "work dir")));

    const auto program = temp / "bin" / "standin";
    const long long pid = platform::launch_program(text_of(program), {u"a b.cpp"});
    if (c.expected.empty()) {
        EXPECT_EQ(pid, 0) << c.what;
        return;
    }
    ASSERT_GT(pid, 0) << c.what;
    ASSERT_EQ(wait_for(pid), 0) << c.what;
    std::vector<std::string> expected = {fs::canonical(temp / "work dir").string()};
    for (const std::string& word : c.expected) {
        if (word == "PROGRAM") expected.push_back(program.string());
        else if (word.starts_with("TERMS/")) expected.push_back(terms.string() + word.substr(5));
        else expected.push_back(word);
    }
    EXPECT_EQ(record(), expected) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Posix, Terminal,
    testing::Values(
        TerminalCase{"x-terminal-emulator is an xterm", "xterm", true,
                     {"TERMS/x-terminal-emulator", "-hold", "-e", "PROGRAM", "a b.cpp"}},
        TerminalCase{"x-terminal-emulator cannot hold: xterm instead", "gnome-terminal", true,
                     {"TERMS/xterm", "-hold", "-e", "PROGRAM", "a b.cpp"}},
        TerminalCase{"only a terminal that cannot hold", "gnome-terminal", false,
                     {"TERMS/x-terminal-emulator", "-e", "PROGRAM", "a b.cpp"}},
        TerminalCase{"no terminal at all", "", false, {}}));

}  // namespace

namespace {

// The real thing: xterm on a display, holding its window open after the program ends.
// Under ctest the suite starts an Xvfb for this test (tests/platform/posix/CMakeLists.txt)
// and names the file that holds its display number: there the test must run, and a missing
// display or xterm fails it. Run by hand, it takes the caller's DISPLAY or is skipped.
TEST(RealTerminal, XtermRunsTheProgramAndStaysOpen) {
    const char* display_file = std::getenv("MAVO_TEST_DISPLAY_FILE");
    std::optional<ScopedEnv> display;
    if (display_file) {
        std::string number = read_bytes(display_file);
        number.erase(number.find_last_not_of("\n") + 1);
        ASSERT_FALSE(number.empty()) << "the suite's Xvfb gave no display number in " << display_file;
        display.emplace("DISPLAY", (":" + number).c_str());
    }
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (DISPLAY is not set)";
    bool xterm = false;
    std::istringstream path(std::getenv("PATH") ? std::getenv("PATH") : "");
    for (std::string folder; std::getline(path, folder, ':');)
        xterm = xterm || ::access((fs::path(folder) / "xterm").c_str(), X_OK) == 0;
    if (!xterm && display_file) FAIL() << "xterm is not on PATH (scripts/setup installs it)";
    if (!xterm) GTEST_SKIP() << "xterm is not on PATH (scripts/setup installs it)";
    TempFolder temp;
    KeepWorkingFolder keep;
    write_recorder(temp / "standin", temp / "record");
    ASSERT_TRUE(platform::set_current_folder(text_of(temp.path())));

    const long long pid = platform::launch_program(text_of(temp / "standin"), {u"ソース 1.cpp"});
    ASSERT_GT(pid, 0);
    for (int i = 0; i < 1000 && lines_of(read_bytes(temp / "record")).size() < 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::vector<std::string> expected = {fs::canonical(temp.path()).string(), (temp / "standin").string(),
                                               "\xE3\x82\xBD\xE3\x83\xBC\xE3\x82\xB9 1.cpp"};
    EXPECT_EQ(lines_of(read_bytes(temp / "record")), expected);

    // The program has ended; the terminal holds its window until the user closes it.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(::waitpid(static_cast<pid_t>(pid), nullptr, WNOHANG), 0) << "the terminal closed by itself";
    ::kill(static_cast<pid_t>(pid), SIGTERM);
    wait_for(pid);
}

}  // namespace
