// Launching through the POSIX backend: stand-ins record what they were started with.
#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <pwd.h>
#include <optional>
#include <thread>

#include "platform/compile_end.h"
#include "platform/platform.h"
#include "platform/linux/terminal.h"
#include "tests/support/posix/posix_testing.h"
#include "tests/support/posix/support.h"
#include "tests/support/posix/window_image.h"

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

// This program, which a launch starts again as the compile waiter (waiter_main.cpp).
std::string waiter_program() { return fs::read_symlink("/proc/self/exe").string(); }

// A terminal's stand-in, run by /bin/sh: it takes -T with the window's title (written to
// `title`) and -e with the program, as xterm does, and runs the program with no input
// and its output dropped: the waiter under it ends at once, as if a key had come.
std::vector<std::string> terminal_stand_in(const fs::path& title) {
    return {"/bin/sh", "-c",
            "if [ \"$1\" = -T ]; then printf '%s\\n' \"$2\" > '" + title.string() +
                "'; shift 2; fi; [ \"$1\" = -e ] && shift; exec \"$@\" </dev/null >/dev/null",
            "sh"};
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
        platform::posix_testing::set_terminal_for_tests(terminal_stand_in(temp / "title"));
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
    // The window is titled with the program's name and its arguments.
    EXPECT_EQ(lines_of(read_bytes(temp / "title")),
              std::vector<std::string>{"standin - " + expected[2] + " $HOME `id` ; * "});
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
    // A file with its run bit that is neither a binary nor a script (#!).
    write_bytes(temp / "bin" / "notes", "int main() {}\n");
    fs::permissions(temp / "bin" / "notes", fs::perms(0755));
    using platform::LaunchReason;
    const std::pair<Text, LaunchReason> cases[] = {
        {u"", LaunchReason::not_found},
        {u"no-such-compiler", LaunchReason::not_found},
        {u"plain", LaunchReason::not_found},  // a bare name: the shell would not run it either
        {text_of(temp / "bin" / "plain"), LaunchReason::not_runnable},
        {text_of(temp / "bin"), LaunchReason::folder},
        {text_of(temp / "bin" / "notes"), LaunchReason::not_a_program},
        {u"notes", LaunchReason::not_a_program},
        {text_of(temp / "missing" / "bcc32"), LaunchReason::not_found},
        {text_of(temp / "bin" / "plain" / "bcc32"), LaunchReason::not_found},  // a file on the way
        {u"bin/no-such-compiler", LaunchReason::not_found},
        {u"sh", LaunchReason::not_found},  // on the usual PATH, but not on this one
    };
    for (const auto& [program, reason] : cases) {
        platform::LaunchFailure why{LaunchReason::other, -1};
        EXPECT_EQ(platform::launch_program(program, {u"a.cpp"}, &why), 0)
            << std::string(program.begin(), program.end());
        EXPECT_EQ(why.reason, reason) << std::string(program.begin(), program.end());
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
    platform::LaunchFailure why;
    EXPECT_EQ(platform::launch_program(u"standin", {u"a.cpp"}, &why), 0);
    EXPECT_EQ(why.reason, platform::LaunchReason::no_terminal);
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

TEST(Prompt, IsTheAccountsShell) {
    const passwd* user = ::getpwuid(::getuid());
    ASSERT_NE(user, nullptr);
    const Text shell = platform::command_interpreter(u"command.com");
    const std::string account_shell = user->pw_shell;
    const bool has_shell = !account_shell.ends_with("nologin") && !account_shell.ends_with("false");
    EXPECT_EQ(shell, has_shell ? text_of(account_shell) : Text(u"/bin/sh"));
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

// The real terminal path, with stand-ins named like terminals on PATH that record how
// they were started and whether the launch's variable for the waiter reached them.
void write_terminal_recorder(const fs::path& script, const fs::path& record, const char* refuse_first = "") {
    write_bytes(script, std::string("#!/bin/sh\n") + refuse_first +
                            "printf '%s\\n' \"$PWD\" \"$0\" \"$@\" \"${MAVO_COMPILE_WAITER-unset}\" > '" +
                            record.string() + "'\n");
    fs::permissions(script, fs::perms(0755));
}

struct TerminalCase {
    const char* what;
    const char* x_terminal_emulator;  // what it links to: "" none
    bool xterm;                       // an xterm on PATH
    std::vector<std::string> expected;  // after $PWD; "" : nothing starts
    const char* xdefaults = "";         // the user's ~/.Xdefaults
};

class Terminal : public Launch, public testing::WithParamInterface<TerminalCase> {
protected:
    // The stand-ins on PATH alone, as `c` has them.
    fs::path terminals(const TerminalCase& c) {
        platform::posix_testing::set_terminal_for_tests({});
        const auto terms = temp / "terms";
        fs::create_directories(terms / "real");
        write_terminal_recorder(terms / "real" / "xterm", temp / "record");
        write_terminal_recorder(terms / "real" / "gnome-terminal", temp / "record");
        write_terminal_recorder(terms / "real" / "lxterm", temp / "record");  // xterm's wrapper
        // A terminal that knows no -T: it ends at once with an error, as an unknown option
        // ends most programs.
        write_terminal_recorder(terms / "real" / "no-titles", temp / "record", "[ \"$1\" = -T ] && exit 1\n");
        if (c.xterm) fs::create_symlink("real/xterm", terms / "xterm");
        // As the alternatives system does it: a chain of links to the real program.
        if (*c.x_terminal_emulator) {
            fs::create_symlink(std::string("real/") + c.x_terminal_emulator, terms / "alternative");
            fs::create_symlink("alternative", terms / "x-terminal-emulator");
        }
        ::setenv("PATH", terms.c_str(), 1);
        // The user's resources are the case's alone: a display that cannot be opened and a
        // home of the test's own.
        ::setenv("DISPLAY", ":mavo-test", 1);
        home_.emplace("HOME", temp.path().c_str());
        environment_.emplace("XENVIRONMENT", nullptr);
        resource_name_.emplace("RESOURCE_NAME", nullptr);
        write_bytes(temp / ".Xdefaults", c.xdefaults);
        return terms;
    }

    std::optional<ScopedEnv> home_, environment_, resource_name_;

    std::vector<std::string> expected(const TerminalCase& c, const fs::path& terms, const fs::path& program) {
        std::vector<std::string> words = {fs::canonical(temp / "work dir").string()};
        for (const std::string& word : c.expected) {
            if (word == "PROGRAM") words.push_back(program.string());
            else if (word == "WAITER") words.push_back(waiter_program());
            else if (word.starts_with("TERMS/")) words.push_back(terms.string() + word.substr(5));
            else if (word == "FACES") {
                // xterm's faces, as fontconfig finds them here (checked against fc-match in
                // terminal_faces_test.cpp); none where no face has Japanese.
                if (const auto faces = platform::terminal::installed_faces())
                    words.insert(words.end(), {"-fa", faces->latin, "-fd", faces->japanese});
            }
            else words.push_back(word);
        }
        return words;
    }
};

TEST_P(Terminal, RunsTheCompilerUnderTheWaiterTitled) {
    const TerminalCase& c = GetParam();
    const fs::path terms = terminals(c);
    ASSERT_TRUE(platform::set_current_folder(text_of(temp / "work dir")));

    const auto program = temp / "bin" / "standin";
    const long long pid = platform::launch_program(text_of(program), {u"a b.cpp"});
    if (c.expected.empty()) {
        EXPECT_EQ(pid, 0) << c.what;
        return;
    }
    ASSERT_GT(pid, 0) << c.what;
    ASSERT_EQ(wait_for(pid), 0) << c.what;
    EXPECT_EQ(record(), expected(c, terms, program)) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Posix, Terminal,
    testing::Values(
        TerminalCase{"x-terminal-emulator is an xterm: it gets faces that draw Japanese", "xterm", true,
                     {"TERMS/x-terminal-emulator", "FACES", "-T", "standin - a b.cpp", "-e", "WAITER",
                      "--mavo-compile-waiter", "PROGRAM", "a b.cpp", "1"}},
        TerminalCase{"x-terminal-emulator is lxterm (Debian's with xterm), which runs xterm: faces", "lxterm", true,
                     {"TERMS/x-terminal-emulator", "FACES", "-T", "standin - a b.cpp", "-e", "WAITER",
                      "--mavo-compile-waiter", "PROGRAM", "a b.cpp", "1"}},
        TerminalCase{"the user's own faces win through lxterm too", "lxterm", true,
                     {"TERMS/x-terminal-emulator", "-T", "standin - a b.cpp", "-e", "WAITER", "--mavo-compile-waiter",
                      "PROGRAM", "a b.cpp", "1"},
                     "UXTerm*faceNameDoublesize: IPAGothic\n"},
        TerminalCase{"the user's own faces win", "xterm", true,
                     {"TERMS/x-terminal-emulator", "-T", "standin - a b.cpp", "-e", "WAITER", "--mavo-compile-waiter",
                      "PROGRAM", "a b.cpp", "1"},
                     "XTerm*faceName: DejaVu Sans Mono\n"},
        TerminalCase{"resources for another program's faces are not the user's xterm faces", "xterm", true,
                     {"TERMS/x-terminal-emulator", "FACES", "-T", "standin - a b.cpp", "-e", "WAITER",
                      "--mavo-compile-waiter", "PROGRAM", "a b.cpp", "1"},
                     "Emacs*faceName: Other\nxterm*faceName: For xterm by its own name\n"},
        TerminalCase{"x-terminal-emulator is another terminal: the user's choice still", "gnome-terminal", true,
                     {"TERMS/x-terminal-emulator", "-T", "standin - a b.cpp", "-e", "WAITER", "--mavo-compile-waiter",
                      "PROGRAM", "a b.cpp", "1"}},
        TerminalCase{"no x-terminal-emulator: xterm", "", true,
                     {"TERMS/xterm", "FACES", "-T", "standin - a b.cpp", "-e", "WAITER", "--mavo-compile-waiter",
                      "PROGRAM", "a b.cpp", "1"}},
        TerminalCase{"a terminal that refuses -T is started again without a title", "no-titles", false,
                     {"TERMS/x-terminal-emulator", "-e", "WAITER", "--mavo-compile-waiter", "PROGRAM", "a b.cpp", "1"}},
        TerminalCase{"no terminal at all", "", false, {}}));

// The command prompt holds its window by itself: the account's shell runs in the terminal
// as it is, without the waiter or its variable.
TEST_F(Launch, TheCommandPromptRunsWithoutTheWaiter) {
    platform::posix_testing::set_terminal_for_tests({});
    fs::create_directories(temp / "terms");
    write_terminal_recorder(temp / "terms" / "xterm", temp / "record");
    const Text prompt = platform::command_interpreter(u"cmd.exe");
    const std::string shell(prompt.begin(), prompt.end());  // an ASCII path
    ::setenv("PATH", (temp / "terms").c_str(), 1);
    ::setenv("MAVO_COMPILE_WAITER", "1", 1);  // even where this process has it
    ::setenv("DISPLAY", ":mavo-test", 1);     // no resources of the user's
    ScopedEnv home("HOME", temp.path().c_str());
    ASSERT_TRUE(platform::set_current_folder(text_of(temp / "work dir")));
    const long long pid = platform::launch_program(prompt, {});
    ::unsetenv("MAVO_COMPILE_WAITER");
    ASSERT_GT(pid, 0);
    ASSERT_EQ(wait_for(pid), 0);
    std::vector<std::string> expected = {fs::canonical(temp / "work dir").string(), (temp / "terms" / "xterm").string()};
    // The prompt's xterm draws Japanese too.
    if (const auto faces = platform::terminal::installed_faces())
        expected.insert(expected.end(), {"-fa", faces->latin, "-fd", faces->japanese});
    expected.insert(expected.end(), {"-T", shell.substr(shell.rfind('/') + 1), "-e", shell, "unset"});
    EXPECT_EQ(record(), expected);
}

}  // namespace

namespace {

bool on_path(const char* name) {
    std::istringstream path(std::getenv("PATH") ? std::getenv("PATH") : "");
    for (std::string folder; std::getline(path, folder, ':');)
        if (::access((fs::path(folder) / name).c_str(), X_OK) == 0) return true;
    return false;
}

// The real terminal's tests. Under ctest the suite starts an Xvfb for them
// (tests/platform/posix/CMakeLists.txt) and names the file that holds its display number:
// there they must run, and a missing display or tool fails them. Run by hand, they take the
// caller's DISPLAY or are skipped. True: the display is the suite's.
bool use_the_suites_display(std::optional<ScopedEnv>& display) {
    const char* display_file = std::getenv("MAVO_TEST_DISPLAY_FILE");
    if (!display_file) return false;
    std::string number = read_bytes(display_file);
    number.erase(number.find_last_not_of("\n") + 1);
    if (number.empty()) ADD_FAILURE() << "the suite's Xvfb gave no display number in " << display_file;
    display.emplace("DISPLAY", (":" + number).c_str());
    return true;
}

#define MAVO_NEEDS(condition, what)                          \
    do {                                                     \
        if (!(condition)) {                                  \
            if (required) FAIL() << what;                    \
            GTEST_SKIP() << what;                            \
        }                                                    \
    } while (false)

// The real thing: xterm on a display, holding its window open after the program ends.
TEST(RealTerminal, XtermRunsTheProgramAndStaysOpen) {
    std::optional<ScopedEnv> display;
    const bool required = use_the_suites_display(display);
    MAVO_NEEDS(std::getenv("DISPLAY"), "no X display (DISPLAY is not set)");
    MAVO_NEEDS(on_path("xterm"), "xterm is not on PATH (scripts/setup installs it)");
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

    // The program has ended; the waiter holds the terminal's window until a key.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(::waitpid(static_cast<pid_t>(pid), nullptr, WNOHANG), 0) << "the terminal closed by itself";
    ::kill(static_cast<pid_t>(pid), SIGTERM);
    wait_for(pid);
}

// The X window whose title matches `pattern` (xdotool's search), waiting up to `limit`;
// empty when there is none.
std::string window_titled(const std::string& pattern, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    do {
        std::string found;
        if (FILE* search = ::popen(("xdotool search --name '" + pattern + "' 2>/dev/null").c_str(), "r")) {
            char line[64];
            if (std::fgets(line, sizeof line, search)) found = line;
            ::pclose(search);
        }
        while (!found.empty() && (found.back() == '\n' || found.back() == '\r')) found.pop_back();
        if (!found.empty()) return found;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (std::chrono::steady_clock::now() < end);
    return {};
}

// The real terminal, titled with the compiler and its source; when the compiler ends it
// says how, in the Windows console's words, and a key typed into it closes it. What it
// shows is read from xterm's own log of what it was given.
TEST(RealTerminal, TheEndIsShownAndAKeyClosesIt) {
    std::optional<ScopedEnv> display;
    const bool required = use_the_suites_display(display);
    MAVO_NEEDS(std::getenv("DISPLAY"), "no X display (DISPLAY is not set)");
    MAVO_NEEDS(on_path("xterm") && on_path("xdotool"), "xterm or xdotool is not on PATH (scripts/setup installs them)");
    TempFolder temp;
    KeepWorkingFolder keep;
    fs::create_directories(temp / "terms");
    const fs::path log = temp / "shown.log";
    // The user's terminal is this xterm, logging what it shows.
    write_bytes(temp / "terms" / "x-terminal-emulator", "#!/bin/sh\nexec xterm -l -lf '" + log.string() + "' \"$@\"\n");
    fs::permissions(temp / "terms" / "x-terminal-emulator", fs::perms(0755));
    write_bytes(temp / "end-test", "#!/bin/sh\necho compiler says hi\nexit 3\n");
    fs::permissions(temp / "end-test", fs::perms(0755));
    ScopedEnv path("PATH", ((temp / "terms").string() + ":" + std::getenv("PATH")).c_str());
    ScopedEnv locale("LC_ALL", "C.UTF-8");
    ASSERT_TRUE(platform::set_current_folder(text_of(temp.path())));

    const long long pid = platform::launch_program(text_of(temp / "end-test"), {u"a b.cpp"});
    ASSERT_GT(pid, 0);
    const std::string window = window_titled("^end-test - a b\\.cpp$", std::chrono::seconds(20));
    ASSERT_FALSE(window.empty()) << "no window titled with the compiler and its source";
    std::string said;
    ASSERT_TRUE(text::encode(platform::ended_with_code(3), "UTF-8", said));
    for (int i = 0; i < 1000 && read_bytes(log).find(said) == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::string shown = read_bytes(log);
    EXPECT_NE(shown.find("compiler says hi"), std::string::npos) << shown;
    EXPECT_NE(shown.find(said), std::string::npos) << shown;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(::waitpid(static_cast<pid_t>(pid), nullptr, WNOHANG), 0) << "the terminal closed without a key";

    ASSERT_EQ(std::system(("xdotool windowfocus --sync " + window + " key x").c_str()), 0);
    int status = -1;
    for (int i = 0; i < 500 && ::waitpid(static_cast<pid_t>(pid), &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_NE(status, -1) << "a key did not close the terminal";
    if (status == -1) {
        ::kill(static_cast<pid_t>(pid), SIGTERM);
        wait_for(pid);
    }
}


// Where a program is on PATH; empty when it is not.
std::string path_of(const char* name) {
    std::istringstream path(std::getenv("PATH") ? std::getenv("PATH") : "");
    for (std::string folder; std::getline(path, folder, ':');)
        if (::access((fs::path(folder) / name).c_str(), X_OK) == 0) return (fs::path(folder) / name).string();
    return {};
}

// Rows [first, last] of the image's next run of rows with ink (a pixel other than
// `background`) from `from` on; nothing when no row below has ink.
std::optional<std::pair<int, int>> next_inked_rows(const WindowImage& image, std::uint32_t background, int from) {
    auto inked = [&](int y) {
        for (int x = 0; x < image.width; ++x)
            if (image.at(x, y) != background) return true;
        return false;
    };
    int y = from;
    while (y < image.height && !inked(y)) ++y;
    if (y == image.height) return std::nullopt;
    const int first = y;
    while (y < image.height && inked(y)) ++y;
    return std::pair{first, y - 1};
}

int ink_in(const WindowImage& image, std::uint32_t background, int left, int top, int right, int bottom) {
    int ink = 0;
    for (int y = std::max(top, 0); y <= bottom && y < image.height; ++y)
        for (int x = std::max(left, 0); x <= right && x < image.width; ++x) ink += image.at(x, y) != background;
    return ink;
}

// What the end line's Japanese looks like in a screenshot of the compile window: the ink
// in each of the first six characters (終了しました, two cells each) of row 3, and in the
// same boxes of row 2, which is blank. The compiler printed M at columns 0 and 79 of row 0
// and at column 0 of row 1: they give the cells' width and height. Nothing while those
// are not drawn yet.
struct EndLineInk {
    std::vector<int> end_line;
    std::vector<int> blank_line;
};
std::optional<EndLineInk> end_line_ink(const WindowImage& image) {
    const std::uint32_t background = image.at(0, 0);  // xterm's border, in its background
    const auto row0 = next_inked_rows(image, background, 0);
    if (!row0) return std::nullopt;
    const auto row1 = next_inked_rows(image, background, row0->second + 1);
    if (!row1) return std::nullopt;
    int left = image.width, right_m = -1;
    for (int x = 0; x < image.width; ++x) {
        if (ink_in(image, background, x, row0->first, x, row0->second) == 0) continue;
        left = std::min(left, x);
        if (x > image.width / 2 && right_m < 0) right_m = x;
    }
    if (right_m < 0) return std::nullopt;
    const double cell_width = (right_m - left) / 79.0;
    const int cell_height = row1->first - row0->first;
    EndLineInk ink;
    for (int row : {3, 2}) {
        const int top = row0->first + row * cell_height, bottom = row0->second + row * cell_height;
        for (int k = 0; k < 6; ++k) {
            const int x0 = left + static_cast<int>(2 * k * cell_width) + 1;
            const int x1 = left + static_cast<int>((2 * k + 2) * cell_width) - 2;
            (row == 3 ? ink.end_line : ink.blank_line).push_back(ink_in(image, background, x0, top, x1, bottom));
        }
    }
    return ink;
}

// The compile window draws the Japanese the compiler and its end line print: a screenshot
// of the real xterm, started as the user's x-terminal-emulator, has ink in every one of
// the end line's first Japanese characters (without a face that has them, xterm leaves
// their cells blank and only "(" "1)" show). `terminal`: what x-terminal-emulator is.
void check_the_japanese_end_line_is_drawn(const std::string& terminal);

TEST(RealTerminal, TheJapaneseEndLineIsDrawn) {
    std::optional<ScopedEnv> display;
    const bool required = use_the_suites_display(display);
    MAVO_NEEDS(std::getenv("DISPLAY"), "no X display (DISPLAY is not set)");
    MAVO_NEEDS(on_path("xterm") && on_path("lxterm") && on_path("xdotool"),
               "xterm, its lxterm or xdotool is not on PATH (scripts/setup installs them)");
    // xterm itself, and lxterm, which Debian's alternatives make x-terminal-emulator when
    // xterm is the one terminal installed.
    for (const char* terminal : {"xterm", "lxterm"}) {
        SCOPED_TRACE(terminal);
        check_the_japanese_end_line_is_drawn(path_of(terminal));
    }
}

void check_the_japanese_end_line_is_drawn(const std::string& terminal) {
    TempFolder temp;
    KeepWorkingFolder keep;
    fs::create_directories(temp / "terms");
    fs::create_symlink(terminal, temp / "terms" / "x-terminal-emulator");
    // The user has no resources of their own: a home of the test's own (the suite's
    // display has none loaded).
    ScopedEnv home("HOME", temp.path().c_str());
    ScopedEnv environment("XENVIRONMENT", nullptr);
    ScopedEnv resource_name("RESOURCE_NAME", nullptr);
    ScopedEnv path("PATH", ((temp / "terms").string() + ":" + std::getenv("PATH")).c_str());
    ScopedEnv locale("LC_ALL", "C.UTF-8");
    write_bytes(temp / "marker-test", "#!/bin/sh\nprintf 'M%78sM\\nM\\n' ''\nexit 1\n");
    fs::permissions(temp / "marker-test", fs::perms(0755));
    ASSERT_TRUE(platform::set_current_folder(text_of(temp.path())));

    const long long pid = platform::launch_program(text_of(temp / "marker-test"), {u"a.cpp"});
    ASSERT_GT(pid, 0);
    const std::string window = window_titled("^marker-test - a\\.cpp$", std::chrono::seconds(20));
    ASSERT_FALSE(window.empty()) << "no window titled with the compiler and its source";
    std::optional<WindowImage> image;
    std::optional<EndLineInk> ink;
    const auto drawn = [](const EndLineInk& found) {
        return std::ranges::all_of(found.end_line, [](int dots) { return dots >= 3; });
    };
    for (int i = 0; i < 200 && !(ink && drawn(*ink)); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        image = image_of_window(std::stoul(window));
        if (image) ink = end_line_ink(*image);
    }
    ::kill(static_cast<pid_t>(pid), SIGTERM);
    wait_for(pid);
    ASSERT_TRUE(image) << "the window could not be read";
    // Kept for a person to look at, beside the suite's display.
    if (const char* display_file = std::getenv("MAVO_TEST_DISPLAY_FILE"))
        write_ppm(*image, (fs::path(display_file).parent_path() /
                           ("compile-window-" + fs::path(terminal).filename().string() + ".ppm"))
                              .string());
    ASSERT_TRUE(ink) << "the compiler's marks were not drawn";
    for (int k = 0; k < 6; ++k) {
        EXPECT_GE(ink->end_line[k], 3) << "the end line's character " << k << " has no ink";
        EXPECT_EQ(ink->blank_line[k], 0) << "the blank line has ink in the box of character " << k;
    }
}

}  // namespace
