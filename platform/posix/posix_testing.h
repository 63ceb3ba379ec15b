// Seams for the POSIX backend's own tests, in the library mavo_posix_testing, which test
// programs alone link.
#pragma once

#include <string>
#include <vector>

namespace platform::posix_testing {

// A launch runs `argv_prefix`, then the resolved program and its arguments, instead of a
// terminal emulator. Empty: the real terminal again. (testing.cpp, library
// mavo_posix_testing: linked into test programs alone.)
void set_terminal_for_tests(std::vector<std::string> argv_prefix);

}  // namespace platform::posix_testing
