// launch_program, alone in its file: a test program links testing.cpp's in its place
// (an object of its own is linked before this library is searched), so that it can run
// a stand-in for the terminal. Nothing else may live here, or both would be linked.
#include "platform/posix/launch.h"

namespace platform {

long long launch_program(const Text& program, const std::vector<Text>& arguments) {
    return posix::launch_in(posix::system_terminal(), program, arguments);
}

}  // namespace platform
