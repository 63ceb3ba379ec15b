// Folders held to work in, and this program's own file, as Linux gives them.
#include "platform/posix/system.h"

#include <climits>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace platform::posix {

int hold_folder(int at, const char* name, bool follow_link) {
    // O_PATH: no right to read the folder is asked, as entering one asks for none.
    return ::openat(at, name, O_PATH | O_DIRECTORY | O_CLOEXEC | (follow_link ? 0 : O_NOFOLLOW));
}

std::string own_program() {
    char self[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof self) return {};
    std::string program(self, static_cast<std::size_t>(length));
    // A program replaced while it runs (an upgrade) is still reached through this
    // process's own link to it.
    if (::access(program.c_str(), X_OK) != 0) program = "/proc/" + std::to_string(::getpid()) + "/exe";
    return program;
}

}  // namespace platform::posix
