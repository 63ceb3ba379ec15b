// launch_program of the programs we ship, in a library of its own (mavo_launch) that they
// link; a test program links its own instead (tests/support/win32), which can stand in
// for one program.
#include "platform/win32/backend.h"

namespace platform {

long long launch_program(const Text& program, const std::vector<Text>& arguments, LaunchFailure* why,
                         const StillWanted& still_wanted) {
    return win32::launch(program, arguments, why, still_wanted);
}

}  // namespace platform
