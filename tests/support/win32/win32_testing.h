// Seams of the Win32 backend for its own tests, the scenario driver and the screenshot
// tool (win32_testing.cpp, library mavo_win32_testing, which the shipped programs never
// link); through backend.h, the pieces of the backend the tests check on their own.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "platform/win32/backend.h"
#include "tests/support/lookups.h"

struct HWND__;

namespace platform::win32::testing {

// While set, a launch of `program` (compared without regard to case) calls `observe`
// instead of starting anything, and returns what it returns. Other programs start as
// always. An empty program removes the observer.
using LaunchObserver = std::function<long long(const Text& program, const std::vector<Text>& arguments)>;
void set_launch_observer(const Text& program, LaunchObserver observe);

// Runs the messages waiting, as run() does, without waiting for more. False once the
// program has ended (end_program, or its last window closed).
bool process_pending_messages();

// Forgets that the program ended, and its arguments, so that a test may start the next
// program.
void reset_program();

// The arguments program_arguments() gives, as run() would have taken them from the
// command line (the test program's own is the test's).
void set_program_arguments(std::vector<Text> arguments);

// Our windows, and the handles behind names.
std::vector<Text> window_names();
HWND__* window_handle(const Text& window);  // nullptr when no such window is open
HWND__* control_handle(const Text& window, const Text& control);
// The names of our window and control behind `hwnd` (a control or a part of one); empty
// when it is none of ours.
std::pair<Text, Text> names_of(HWND__* hwnd);

}  // namespace platform::win32::testing
