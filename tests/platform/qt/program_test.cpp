// What run() makes of the command line, in a run of this test program of its own
// (qt_main.cpp's --report-arguments): Qt's options taken out, names kept byte for byte,
// and the compile waiter's start told from a file that has its marker's name.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "text/codec.h"
#include "platform/compile_end.h"
#include "platform/platform.h"

extern char** environ;

namespace {

struct Ran {
    std::string output;
    int status = -1;
};

// This program with `arguments`, its environment with `extra` added, no input.
Ran run_this_program(const std::vector<std::string>& arguments, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> words = {std::filesystem::read_symlink("/proc/self/exe").string()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<std::string> variables;
    for (char** entry = environ; *entry; ++entry) {
        const std::string_view e(*entry);
        if (!e.starts_with("MAVO_COMPILE_WAITER=") && !e.starts_with("LC_ALL=")) variables.emplace_back(e);
    }
    variables.push_back("LC_ALL=C.UTF-8");
    variables.insert(variables.end(), extra.begin(), extra.end());
    std::vector<char*> argv, envp;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    for (auto& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);

    Ran ran;
    int out[2];
    if (::pipe(out) != 0) return ran;
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    ::posix_spawn_file_actions_addclose(&actions, out[0]);
    pid_t pid = 0;
    const int error = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (error == 0) {
        char buffer[4096];
        for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) > 0;) ran.output.append(buffer, got);
        ::waitpid(pid, &ran.status, 0);
    }
    ::close(out[0]);
    return ran;
}

std::vector<std::string> lines_of(const std::string& bytes) {
    std::vector<std::string> lines;
    std::istringstream in(bytes);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(Program, RunGivesTheArgumentsAfterQtsOwnByteForByte) {
    const Ran ran = run_this_program({"--report-arguments", "-platform", "offscreen", "-style", "Fusion",
                                      "\xE3\x82\xBD\xE3\x83\xBC\xE3\x82\xB9 1.cpp", "/tmp/a b.cpp", "\xFF.cpp"});
    ASSERT_TRUE(WIFEXITED(ran.status) && WEXITSTATUS(ran.status) == 0) << ran.output;
    const std::vector<std::string> expected = {"--report-arguments", "\xE3\x82\xBD\xE3\x83\xBC\xE3\x82\xB9 1.cpp",
                                               "/tmp/a b.cpp", "\xFF.cpp"};
    EXPECT_EQ(lines_of(ran.output), expected);
}

TEST(Program, RunIsTheCompileWaiterOnlyWhenALaunchAskedForIt) {
    const std::vector<std::string> arguments = {"--mavo-compile-waiter", "/bin/sh", "-c", "exit 3"};
    // Asked for by a launch: the compiler runs, its end is shown, no input ends the wait.
    const Ran waiter = run_this_program(arguments, {"MAVO_COMPILE_WAITER=1"});
    std::string said;
    ASSERT_TRUE(text::encode(platform::ended_with_code(3), "UTF-8", said));
    EXPECT_NE(waiter.output.find(said), std::string::npos) << waiter.output;
    EXPECT_TRUE(WIFEXITED(waiter.status) && WEXITSTATUS(waiter.status) == 0);
    // The same words without the launch's variable are a user's: the program starts with
    // them as its arguments (a file of the marker's name would open).
    const Ran program = run_this_program(arguments);
    EXPECT_EQ(lines_of(program.output), arguments);
    EXPECT_TRUE(WIFEXITED(program.status) && WEXITSTATUS(program.status) == 0);
}

}  // namespace
