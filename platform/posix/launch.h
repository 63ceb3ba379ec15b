// How launch_program starts a program, shared by the programs' launch_program
// (launch.cpp) and the one test programs link instead (tests/support/posix).
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

namespace platform::posix {

// The terminal and any options of its own; nothing when no terminal can show (no display,
// none installed). A launch adds what every such terminal takes as xterm does: -T and the
// window's title, -e and the program with its arguments.
std::vector<std::string> system_terminal();

// launch_program with `terminal` as the terminal's command (nothing: none, 0, no_terminal).
// A terminal that refuses -T at once is started again without a title.
long long launch_in(std::vector<std::string> terminal, const Text& program, const std::vector<Text>& arguments,
                    LaunchFailure* why = nullptr);

}  // namespace platform::posix
