// The compile waiter: the second way into the POSIX programs. A compile's launch starts the
// program again in its terminal, with a marker as its first argument and a variable in its
// environment that only such a launch sets; the program then runs the compiler as its
// child, says how it ended (platform/compile_end.h), waits for a key and ends, before any
// window of its own is made.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform::posix {

inline constexpr std::string_view waiter_marker = "--mavo-compile-waiter";
// Set by the launch in the terminal's environment alone; the waiter takes it out before
// the compiler starts.
inline constexpr const char* waiter_variable = "MAVO_COMPILE_WAITER";

// True when this start is the waiter's: the marker first and the launch's variable set.
// The marker alone is a user's argument (a file of that name) like any other.
bool is_waiter_start(int argc, char** argv);

// The waiter's whole life, for argv as is_waiter_start accepted it: the program after the
// marker runs with its arguments as they are, in this terminal and folder, with the
// environment as it is but for the launch's variable; then its end is shown until a key.
// Returns 0 once the end was shown, 1 when the program could not be started (also shown).
int run_waiter(int argc, char** argv);

// What a launch puts before the compiler in the terminal: this program, then the marker.
// Empty when this program cannot be found.
std::vector<std::string> waiter_command();

}  // namespace platform::posix
