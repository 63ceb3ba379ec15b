// The seams of posix_testing.h, and the test programs' launch_program (the programs we
// ship link platform/posix/launch.cpp's instead).
#include "platform/platform.h"
#include "platform/linux/terminal.h"
#include "platform/posix/backend.h"
#include "tests/support/posix/posix_testing.h"

namespace platform {

namespace {

std::vector<std::string> terminal_for_tests;

}  // namespace

namespace posix_testing {

void set_terminal_for_tests(std::vector<std::string> argv_prefix) {
    terminal_for_tests = std::move(argv_prefix);
}

}  // namespace posix_testing

// The stand-in for the terminal needs no display; without one, the system's terminal, as
// the programs' launch_program gives it (platform/linux/launch.cpp).
long long launch_program(const Text& program, const std::vector<Text>& arguments, LaunchFailure* why,
                         const StillWanted& still_wanted) {
    return posix::launch_in(terminal_for_tests.empty() ? posix::system_terminal() : terminal_for_tests, program,
                            arguments, why, still_wanted);
}

}  // namespace platform
