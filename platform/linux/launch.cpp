// launch_program of the programs we ship on Linux, in a library of its own (mavo_launch)
// that they link; a test program links its own instead (tests/support/posix), which can
// run a stand-in for the terminal.
#include "platform/posix/backend.h"

namespace platform {

long long launch_program(const Text& program, const std::vector<Text>& arguments, LaunchFailure* why,
                         const StillWanted& still_wanted) {
    return posix::launch_in(posix::system_terminal(), program, arguments, why, still_wanted);
}

}  // namespace platform
