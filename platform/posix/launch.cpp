// launch_program of the programs we ship, in a library of its own (mavo_launch) that they
// link; a test program links its own instead (tests/support/posix), which can run a
// stand-in for the terminal.
#include "platform/linux/terminal_faces.h"
#include "platform/posix/launch.h"

namespace platform {

long long launch_program(const Text& program, const std::vector<Text>& arguments, LaunchFailure* why) {
    // An xterm gets faces that draw the compiler's Japanese.
    return posix::launch_in(terminal_faces::with_japanese_faces(posix::system_terminal()), program, arguments, why);
}

}  // namespace platform
