// Launching programs in a terminal window of their own, and the command prompt. A compiler
// runs under this program's waiter (waiter.cpp), which holds the window open once it ends.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <string>
#include <string_view>
#include <unistd.h>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/backend.h"

extern char** environ;

namespace platform {

namespace {

// Terminals started and not yet waited for. Each launch reaps those that have ended, so
// no zombie outlives the next launch; the signal disposition of SIGCHLD stays untouched
// for whoever else waits for a child of this process.
std::vector<pid_t> children;

void reap_ended_children() {
    std::erase_if(children, [](pid_t pid) {
        int status;
        return ::waitpid(pid, &status, WNOHANG) != 0;  // reaped, or waited for elsewhere
    });
}

bool is_executable_file(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

// Why `path` (a name with a slash) cannot be run; nothing when it can. A file with its run
// bit runs as the kernel runs it, a binary (ELF) or a script (#!): any other would reach
// the terminal only to fail there, its window gone before it is read.
std::optional<LaunchFailure> why_not_runnable(const std::string& path) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR) return LaunchFailure{LaunchReason::not_found, error};
        if (error == EACCES) return LaunchFailure{LaunchReason::no_access, error};
        return LaunchFailure{LaunchReason::other, error};
    }
    if (S_ISDIR(info.st_mode)) return LaunchFailure{LaunchReason::folder, EISDIR};
    if (!S_ISREG(info.st_mode)) return LaunchFailure{LaunchReason::not_a_program, 0};
    if (::access(path.c_str(), X_OK) != 0) return LaunchFailure{LaunchReason::not_runnable, errno};
    const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (file < 0) return std::nullopt;  // one it may only run: the kernel still can
    char head[4] = {};
    const ssize_t got = ::read(file, head, sizeof head);
    ::close(file);
    if (got >= 2 && head[0] == '#' && head[1] == '!') return std::nullopt;
    if (got == 4 && std::memcmp(head, "\x7F" "ELF", 4) == 0) return std::nullopt;
    return LaunchFailure{LaunchReason::not_a_program, ENOEXEC};
}

std::string file_name_of(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// The program's name and its arguments: "bcc32 - /home/u/a.cpp".
std::string title_of(const std::string& program, const std::vector<std::string>& arguments) {
    std::string title = file_name_of(program);
    for (std::size_t i = 0; i < arguments.size(); ++i) title += (i == 0 ? " - " : " ") + arguments[i];
    return title;
}

// The command prompt holds its window open by itself: the account's shell, alone.
bool is_command_prompt(const std::string& resolved, const std::vector<std::string>& arguments) {
    std::string shell;
    return arguments.empty() && posix::to_native_name(command_interpreter(u""), shell) &&
           posix::resolve_program(shell) == resolved;
}

// This process's environment, the waiter's variable set for the terminal or taken out.
std::vector<std::string> environment_with_waiter(bool waiter) {
    const std::string prefix = std::string(posix::waiter_variable) + "=";
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        if (!std::string_view(*entry).starts_with(prefix)) environment.emplace_back(*entry);
    }
    if (waiter) environment.push_back(prefix + "1");
    return environment;
}

// A terminal that cannot open (no display it can use, a broken install) ends at once
// with an error; a short look tells that from one that runs. The child stays waitable
// (WNOWAIT) unless it failed: whoever waits for it still can. One that ends at once
// with success handed its window to a server (some terminals do): that one started.
bool ended_at_once_with_an_error(pid_t pid) {
    for (int waited = 0; waited < 300; waited += 10) {
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return false;
        if (info.si_pid == pid) {
            const bool failed = info.si_code != CLD_EXITED || info.si_status != 0;
            if (failed) ::waitpid(pid, nullptr, 0);
            return failed;
        }
        ::usleep(10000);
    }
    return false;
}

// Starts `command` in a process group of its own; the process's id, or 0 when nothing
// started.
pid_t spawn_terminal(std::vector<std::string> command, std::vector<std::string> environment) {
    std::vector<char*> argv;
    for (std::string& word : command) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);

    // The terminal starts with default signal handling and no blocked signals, whatever
    // this process has set, and in a process group of its own (not stopped or ended
    // with the shell that started the editor).
    posix_spawnattr_t attributes;
    ::posix_spawnattr_init(&attributes);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int signal : {SIGPIPE, SIGXFSZ, SIGINT, SIGQUIT, SIGCHLD, SIGHUP, SIGTERM})
        sigaddset(&defaults, signal);
    ::posix_spawnattr_setsigmask(&attributes, &none);
    ::posix_spawnattr_setsigdefault(&attributes, &defaults);
    ::posix_spawnattr_setpgroup(&attributes, 0);
    ::posix_spawnattr_setflags(&attributes,
                               POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    pid_t pid = 0;
    const int error = ::posix_spawnp(&pid, argv[0], nullptr, &attributes, argv.data(), envp.data());
    ::posix_spawnattr_destroy(&attributes);
    if (error != 0 || ended_at_once_with_an_error(pid)) return 0;
    return pid;
}

}  // namespace

std::string posix::resolve_program(const std::string& name) {
    if (name.find('/') != std::string::npos) return is_executable_file(name) ? name : std::string();
    std::string search;
    if (const char* path = std::getenv("PATH")) {
        search = path;
    } else {
        search.resize(::confstr(_CS_PATH, nullptr, 0));
        ::confstr(_CS_PATH, search.data(), search.size());
        search.resize(std::char_traits<char>::length(search.c_str()));
    }
    std::size_t start = 0;
    for (;;) {
        const std::size_t colon = search.find(':', start);
        std::string folder = search.substr(start, colon == std::string::npos ? colon : colon - start);
        if (folder.empty()) folder = ".";  // an empty entry is the working folder
        std::string candidate = folder + "/" + name;
        if (is_executable_file(candidate)) return candidate;
        if (colon == std::string::npos) return {};
        start = colon + 1;
    }
}

std::vector<std::string> posix::waiter_command() {
    std::string program = own_program();
    if (program.empty()) return {};
    return {program, std::string(waiter_marker)};
}

long long posix::launch_in(std::vector<std::string> terminal, const Text& program, const std::vector<Text>& arguments,
                           LaunchFailure* why, const StillWanted& still_wanted) {
    reap_ended_children();
    const auto refused = [why](LaunchFailure failure) {
        if (why) *why = failure;
        return 0ll;
    };

    // A program that cannot run is found out here, so the user gets the launch error and
    // why rather than a terminal that says "not found" and closes.
    std::string name;
    if (program.empty() || !posix::to_native_name(program, name)) return refused({LaunchReason::not_found, ENOENT});
    const std::string resolved = posix::resolve_program(name);
    if (resolved.empty()) {
        // A bare name found on no folder of the search path is not there at all.
        if (name.find('/') == std::string::npos) return refused({LaunchReason::not_found, ENOENT});
        return refused(why_not_runnable(name).value_or(LaunchFailure{LaunchReason::not_found, ENOENT}));
    }
    if (const std::optional<LaunchFailure> cannot = why_not_runnable(resolved)) return refused(*cannot);
    std::vector<std::string> words;
    for (const Text& argument : arguments) {
        std::string bytes;
        if (!posix::to_native_name(argument, bytes)) return refused({LaunchReason::other, EILSEQ});
        words.push_back(std::move(bytes));
    }
    if (terminal.empty()) return refused({LaunchReason::no_terminal, 0});

    // A compiler runs under the waiter, which shows how it ended and holds the window
    // until a key; the command prompt holds it by itself. Without the waiter (this
    // program cannot be found) the compiler runs straight in the terminal.
    std::vector<std::string> run = {"-e"};
    const std::vector<std::string> waiter =
        is_command_prompt(resolved, words) ? std::vector<std::string>{} : posix::waiter_command();
    run.insert(run.end(), waiter.begin(), waiter.end());
    run.push_back(resolved);
    run.insert(run.end(), words.begin(), words.end());
    const std::vector<std::string> environment = environment_with_waiter(!waiter.empty());

    std::vector<std::string> titled = terminal;
    titled.insert(titled.end(), {"-T", title_of(resolved, words)});
    titled.insert(titled.end(), run.begin(), run.end());
    if (still_wanted && !still_wanted()) return refused({LaunchReason::other, 0});
    pid_t pid = spawn_terminal(titled, environment);
    if (pid == 0) {
        // A terminal that takes no title refuses the option at once: it goes without.
        terminal.insert(terminal.end(), run.begin(), run.end());
        pid = spawn_terminal(terminal, environment);
    }
    if (pid == 0) return refused({LaunchReason::no_terminal, 0});
    children.push_back(pid);
    return pid;
}

Text command_interpreter(const Text& /*prompt_program: a Windows name*/) {
    // The account's shell (not started as a login shell), unless the account has none to
    // offer (nologin, false): a prompt that closes at once helps nobody.
    const passwd* user = ::getpwuid(::getuid());
    if (user && user->pw_shell && *user->pw_shell && is_executable_file(user->pw_shell)) {
        const std::string shell = user->pw_shell;
        const std::string name = shell.substr(shell.rfind('/') + 1);
        if (name != "nologin" && name != "false") return posix::from_native_name(shell);
    }
    return u"/bin/sh";
}

}  // namespace platform
