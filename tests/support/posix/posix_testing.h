// Seams for the POSIX backend's own tests and the Qt scenario driver, in the library
// mavo_posix_testing, which test programs alone link.
#pragma once

#include <string>
#include <vector>

namespace platform::posix_testing {

// A launch runs `argv_prefix`, then the resolved program and its arguments, instead of a
// terminal emulator. Empty: the real terminal again.
void set_terminal_for_tests(std::vector<std::string> argv_prefix);

}  // namespace platform::posix_testing
