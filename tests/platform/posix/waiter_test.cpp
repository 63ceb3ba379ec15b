// The compile waiter, run as a terminal runs it: this test program started again with the
// marker and the launch's variable, in a session of its own on a new pseudo-terminal. No
// display is needed.
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>

#include "text/codec.h"
#include "platform/compile_end.h"
#include "platform/platform.h"
#include "platform/posix/backend.h"
#include "tests/support/posix/support.h"

namespace {

using namespace mavo_test;
using namespace std::chrono_literals;

std::string in_charset(const std::u16string& text, const std::string& charset) {
    std::string bytes;
    if (!text::encode(text, charset, bytes)) throw std::invalid_argument("unencodable test text");
    return bytes;
}

std::vector<std::string> lines_of(const std::string& bytes) {
    std::vector<std::string> lines;
    std::istringstream in(bytes);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

struct Started {
    pid_t pid = -1;
    int terminal = -1;  // the pseudo-terminal's controlling side: what the user types and sees
};

// Starts this program as the waiter of `program` (a path and its arguments), in `folder`,
// as a terminal starts what it runs: a new session whose controlling terminal is a new
// pseudo-terminal. `environment` is added to this process's own.
Started start_waiter(const std::vector<std::string>& program, const fs::path& folder,
                     const std::vector<std::string>& environment = {"MAVO_COMPILE_WAITER=1", "LC_ALL=C.UTF-8"}) {
    Started started;
    started.terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (started.terminal < 0 || ::grantpt(started.terminal) != 0 || ::unlockpt(started.terminal) != 0) return started;
    const std::string user_side = ::ptsname(started.terminal);

    std::vector<std::string> words = {fs::read_symlink("/proc/self/exe").string(), "--mavo-compile-waiter"};
    words.insert(words.end(), program.begin(), program.end());
    std::vector<std::string> variables;
    for (char** entry = environ; *entry; ++entry) {
        const std::string_view e(*entry);
        if (!e.starts_with("MAVO_COMPILE_WAITER=") && !e.starts_with("LC_ALL=")) variables.emplace_back(e);
    }
    variables.insert(variables.end(), environment.begin(), environment.end());
    std::vector<char*> argv, envp;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    for (auto& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);
    const std::string where = folder.string();

    started.pid = ::fork();
    if (started.pid == 0) {
        // Only calls that are safe between fork and exec.
        ::setsid();
        const int tty = ::open(user_side.c_str(), O_RDWR);
        if (tty < 0 || ::ioctl(tty, TIOCSCTTY, 0) != 0) ::_exit(120);
        ::dup2(tty, 0);
        ::dup2(tty, 1);
        ::dup2(tty, 2);
        if (::chdir(where.c_str()) != 0) ::_exit(121);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(122);
    }
    return started;
}

// What the terminal has shown, read until `wanted` appears or `limit` has passed.
std::string read_until(int terminal, std::string& shown, const std::string& wanted, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (shown.find(wanted) == std::string::npos && std::chrono::steady_clock::now() < end) {
        pollfd ready{terminal, POLLIN, 0};
        if (::poll(&ready, 1, 50) <= 0) continue;
        char buffer[4096];
        const ssize_t got = ::read(terminal, buffer, sizeof buffer);
        if (got <= 0) break;
        shown.append(buffer, static_cast<std::size_t>(got));
    }
    return shown;
}

// The waiter's exit status once it has ended within `limit`; nothing while it runs.
std::optional<int> ended_within(pid_t pid, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    do {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) return status;
        std::this_thread::sleep_for(10ms);
    } while (std::chrono::steady_clock::now() < end);
    return std::nullopt;
}

void type(int terminal, std::string_view keys) { ASSERT_EQ(::write(terminal, keys.data(), keys.size()), ssize_t(keys.size())); }

class Waiter : public testing::Test {
protected:
    void TearDown() override {
        if (started.pid > 0 && !ended_within(started.pid, 0ms)) {
            ::kill(started.pid, SIGKILL);
            ::waitpid(started.pid, nullptr, 0);
        }
        if (started.terminal >= 0) ::close(started.terminal);
        started = {};
    }

    // A compiler's stand-in: records its folder, its name and arguments as it was given
    // them, and whether the launch's variable reached it; says it started; then `ending`.
    fs::path compiler(const std::string& ending) {
        const fs::path script = temp / "bin" / "bcc32";
        fs::create_directories(script.parent_path());
        write_bytes(script, "#!/bin/sh\nprintf '%s\\n' \"$PWD\" \"$0\" \"$@\" \"${MAVO_COMPILE_WAITER-unset}\" > '" +
                                (temp / "record").string() + "'\necho compiler started\n" + ending + "\n");
        fs::permissions(script, fs::perms(0755));
        return script;
    }

    TempFolder temp;
    Started started;
    std::string shown;
};

TEST_F(Waiter, OnlyTheMarkerFirstWithTheLaunchsVariableIsTheWaiter) {
    struct Case {
        std::vector<std::string> argv;
        const char* variable;  // nullptr: not set
        bool waiter;
    };
    const Case cases[] = {
        {{"Mavont", "--mavo-compile-waiter", "/usr/bin/g++", "a.cpp"}, "1", true},
        {{"Mavont", "--mavo-compile-waiter", "/usr/bin/g++"}, "1", true},
        {{"Mavont", "--mavo-compile-waiter", "/usr/bin/g++", "a.cpp"}, nullptr, false},  // a file of that name
        {{"Mavont", "--mavo-compile-waiter", "/usr/bin/g++", "a.cpp"}, "", false},
        {{"Mavont", "--mavo-compile-waiter", "/usr/bin/g++", "a.cpp"}, "0", false},
        {{"Mavont", "--mavo-compile-waiter"}, "1", false},  // no program to wait for
        {{"Mavont", "./--mavo-compile-waiter", "/usr/bin/g++"}, "1", false},
        {{"Mavont", "a.cpp", "--mavo-compile-waiter", "/usr/bin/g++"}, "1", false},
        {{"Mavont"}, "1", false},
    };
    for (const Case& c : cases) {
        ScopedEnv variable("MAVO_COMPILE_WAITER", c.variable);
        std::vector<char*> argv;
        std::vector<std::string> words = c.argv;
        for (auto& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        EXPECT_EQ(platform::posix::is_waiter_start(static_cast<int>(words.size()), argv.data()), c.waiter)
            << testing::PrintToString(c.argv) << " with " << (c.variable ? c.variable : "no variable");
    }
}

// The compiler sees what it would see alone in the terminal: its folder, its name and
// arguments as given, the environment without the launch's variable.
TEST_F(Waiter, TheCompilerRunsAsItWouldAlone) {
    const fs::path program = compiler("exit 0");
    fs::create_directory(temp / "compiler folder");
    const std::vector<std::string> arguments = {"/home/u/ソース 表.cpp", "$HOME `id` ; *", "", "--mavo-compile-waiter"};
    std::vector<std::string> command = {program.string()};
    command.insert(command.end(), arguments.begin(), arguments.end());
    started = start_waiter(command, temp / "compiler folder");
    ASSERT_GT(started.pid, 0);
    read_until(started.terminal, shown, "\xE4\xBD\x95", 10s);  // 何: the end is shown
    std::vector<std::string> expected = {fs::canonical(temp / "compiler folder").string(), program.string()};
    expected.insert(expected.end(), arguments.begin(), arguments.end());
    expected.push_back("unset");
    EXPECT_EQ(lines_of(read_bytes(temp / "record")), expected);
    type(started.terminal, "x");
    EXPECT_TRUE(ended_within(started.pid, 5s));
}

// How the compiler ended, in the Windows console's words; then the window waits for a key,
// any key, not only Enter, and keys typed while the compiler ran do not count.
TEST_F(Waiter, ShowsHowTheCompilerEndedAndWaitsForAKey) {
    struct Case {
        const char* ending;
        std::u16string said;
    };
    const Case cases[] = {
        {"sleep 0.5; exit 3", platform::ended_with_code(3)},
        {"sleep 0.5; exit 0", platform::ended_with_code(0)},
        {"sleep 0.5; kill -SEGV $$", platform::ended_by_signal(SIGSEGV, "SIGSEGV")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ending);
        TearDown();
        shown.clear();
        started = start_waiter({compiler(c.ending).string(), "a.cpp"}, temp.path());
        ASSERT_GT(started.pid, 0);
        ASSERT_NE(read_until(started.terminal, shown, "compiler started", 10s).find("compiler started"), std::string::npos);
        type(started.terminal, "k");  // the compiler's, unread: not the answer to the end

        const std::string said = in_charset(c.said, "UTF-8");
        EXPECT_NE(read_until(started.terminal, shown, said, 10s).find(said), std::string::npos) << shown;
        EXPECT_FALSE(ended_within(started.pid, 300ms)) << "closed without a key";
        type(started.terminal, "x");  // no Enter
        const auto status = ended_within(started.pid, 5s);
        ASSERT_TRUE(status) << "a key did not close it";
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    }
}

// Whether a process named `name` runs in the session `session`.
bool runs_in_session(pid_t session, const std::string& name) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string stat = read_bytes(entry.path() / "stat");
        const auto open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 1));
        std::string state;
        long parent = 0, group = 0, its_session = 0;
        rest >> state >> parent >> group >> its_session;
        if (its_session == session && stat.substr(open + 1, close - open - 1) == name && state != "Z") return true;
    }
    return false;
}

// Ctrl+C in the terminal ends the compiler, which sees it as it would alone; the waiter
// stays to say so.
TEST_F(Waiter, CtrlCEndsTheCompilerNotTheWaiter) {
    started = start_waiter({compiler("exec sleep 10").string()}, temp.path());
    ASSERT_GT(started.pid, 0);
    // A shell catches Ctrl+C on its own account until it has become the program it runs.
    for (int i = 0; i < 1000 && !runs_in_session(started.pid, "sleep"); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(runs_in_session(started.pid, "sleep"));
    type(started.terminal, "\x03");
    const std::string said = in_charset(platform::ended_by_signal(SIGINT, "SIGINT"), "UTF-8");
    EXPECT_NE(read_until(started.terminal, shown, said, 5s).find(said), std::string::npos) << shown;
    EXPECT_FALSE(ended_within(started.pid, 300ms));
    type(started.terminal, " ");
    EXPECT_TRUE(ended_within(started.pid, 5s));
}

// The words are written in the terminal's character set.
TEST_F(Waiter, SpeaksTheLocalesCharacterSet) {
    fs::create_directory(temp / "locales");
    if (!build_eucjp_locale(temp / "locales")) GTEST_SKIP() << "localedef or the ja_JP sources are missing";
    started = start_waiter({compiler("exit 1").string()}, temp.path(),
                           {"MAVO_COMPILE_WAITER=1", "LOCPATH=" + (temp / "locales").string(), "LC_ALL=ja_JP.EUC-JP"});
    ASSERT_GT(started.pid, 0);
    const std::string said = in_charset(platform::ended_with_code(1), "EUC-JP");
    EXPECT_NE(read_until(started.terminal, shown, said, 10s).find(said), std::string::npos) << shown;
    type(started.terminal, "x");
    EXPECT_TRUE(ended_within(started.pid, 5s));
}

// A program that cannot be started after all (its rights taken away since the launch
// found it) is reported in the window, which waits as well; the waiter's status says so.
TEST_F(Waiter, AProgramThatCannotStartIsReported) {
    const fs::path program = compiler("exit 0");
    fs::permissions(program, fs::perms(0644));
    started = start_waiter({program.string(), "a.cpp"}, temp.path());
    ASSERT_GT(started.pid, 0);
    const std::string said = in_charset(u"起動できませんでした", "UTF-8");
    EXPECT_NE(read_until(started.terminal, shown, said, 10s).find(said), std::string::npos) << shown;
    EXPECT_FALSE(ended_within(started.pid, 300ms));
    type(started.terminal, "x");
    const auto status = ended_within(started.pid, 5s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1);
    EXPECT_FALSE(fs::exists(temp / "record"));
}

// The waiter is this program: after an upgrade has replaced its file while it runs, the
// program it is still reached through its process's own link. Here a copy of this test
// program removes its own file and says what a launch would start.
TEST(WaiterCommand, ReachesThisProgramAfterItsFileWasReplaced) {
    if (const char* report = std::getenv("MAVO_TEST_WAITER_REPORT")) {  // the copy
        ::unlink(fs::read_symlink("/proc/self/exe").c_str());
        const std::vector<std::string> command = platform::posix::waiter_command();
        ASSERT_EQ(command.size(), 2u);
        write_bytes(report, command[0] + "\n" + (::access(command[0].c_str(), X_OK) == 0 ? "runs" : "gone") + "\n");
        return;
    }
    const std::vector<std::string> command = platform::posix::waiter_command();
    ASSERT_EQ(command, (std::vector<std::string>{fs::read_symlink("/proc/self/exe").string(), "--mavo-compile-waiter"}));

    TempFolder temp;
    fs::copy_file("/proc/self/exe", temp / "copy");
    fs::permissions(temp / "copy", fs::perms(0755));
    const std::string copy = (temp / "copy").string();
    const std::string variable = "MAVO_TEST_WAITER_REPORT=" + (temp / "report").string();
    const char* argv[] = {copy.c_str(), "--gtest_filter=WaiterCommand.ReachesThisProgramAfterItsFileWasReplaced",
                          nullptr};
    const char* envp[] = {variable.c_str(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, copy.c_str(), nullptr, nullptr, const_cast<char**>(argv), const_cast<char**>(envp)), 0);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_FALSE(fs::exists(temp / "copy"));
    EXPECT_EQ(lines_of(read_bytes(temp / "report")),
              (std::vector<std::string>{"/proc/" + std::to_string(pid) + "/exe", "runs"}));
}

}  // namespace
