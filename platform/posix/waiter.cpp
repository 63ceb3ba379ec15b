// The compile waiter (backend.h): a compiler's terminal says how the compiler ended and
// closes on a key, as the Windows console does.
#include "platform/posix/backend.h"

#include <cerrno>
#include <optional>
#include <csignal>
#include <string>
#include <cstdlib>
#include <cstring>
#include <limits.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "text/codec.h"
#include "platform/compile_end.h"
#include "platform/platform.h"

extern char** environ;

namespace platform::posix {

namespace {

// Writes a line to the terminal in the locale's character set, on a line of its own: a
// compiler's last message may not end its line.
void say(const std::u16string& text) {
    std::string bytes = "\n";
    if (!text::encode(text, platform::default_charset(), bytes)) text::encode(text, "UTF-8", bytes);
    bytes += "\n";
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t written = ::write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        done += static_cast<std::size_t>(written);
    }
}

// Waits for one key after `said` is shown. On a terminal any key answers, not only Enter,
// and keys typed while the compiler ran were the compiler's: they are dropped before the
// words show, so no key typed after them is lost. Anything else (no input, its end) ends
// the wait.
void show_until_a_key(const std::u16string& said) {
    termios saved{};
    const bool terminal = ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        ::tcflush(STDIN_FILENO, TCIFLUSH);
        termios keys = saved;
        keys.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
        keys.c_cc[VMIN] = 1;
        keys.c_cc[VTIME] = 0;
        ::tcsetattr(STDIN_FILENO, TCSANOW, &keys);
    }
    say(said);
    char key;
    while (::read(STDIN_FILENO, &key, 1) < 0 && errno == EINTR) {
    }
    if (terminal) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
}

std::u16string how_it_ended(int status) {
    if (WIFSIGNALED(status)) return ended_by_signal(WTERMSIG(status), signal_name(WTERMSIG(status)));
    return ended_with_code(WEXITSTATUS(status));
}

}  // namespace

bool is_waiter_start(int argc, char** argv) {
    if (argc < 3 || std::string_view(argv[1]) != waiter_marker) return false;
    const char* set = std::getenv(waiter_variable);
    return set && std::strcmp(set, "1") == 0;
}

int run_waiter(int, char** argv) {
    // The compiler gets the environment as it would without us.
    ::unsetenv(waiter_variable);

    // Ctrl+C and Ctrl+\ are the compiler's to end it with; the waiter stays to show how it
    // ended. The compiler starts with them as they were (system() does the same).
    struct sigaction ignore{}, saved_int{}, saved_quit{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGINT, &ignore, &saved_int);
    ::sigaction(SIGQUIT, &ignore, &saved_quit);
    posix_spawnattr_t attributes;
    ::posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    if (saved_int.sa_handler != SIG_IGN) sigaddset(&defaults, SIGINT);
    if (saved_quit.sa_handler != SIG_IGN) sigaddset(&defaults, SIGQUIT);
    ::posix_spawnattr_setsigdefault(&attributes, &defaults);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

    char** const program = argv + 2;  // its name (a path, as the launch resolved it) and arguments
    pid_t pid = 0;
    const int error = ::posix_spawn(&pid, program[0], nullptr, &attributes, program, environ);
    ::posix_spawnattr_destroy(&attributes);
    int status = 0;
    if (error == 0) {
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    ::sigaction(SIGINT, &saved_int, nullptr);
    ::sigaction(SIGQUIT, &saved_quit, nullptr);

    if (error != 0) {
        const char* reason = std::strerror(error);
        show_until_a_key(could_not_start(text::decode(reason, platform::default_charset())));
        return 1;
    }
    show_until_a_key(how_it_ended(status));
    return 0;
}

}  // namespace platform::posix

namespace platform {

std::optional<int> run_waiter_if_asked(int argc, char** argv) {
    if (!posix::is_waiter_start(argc, argv)) return std::nullopt;
    return posix::run_waiter(argc, argv);
}

}  // namespace platform
