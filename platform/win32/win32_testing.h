// Seams of the Win32 backend for its own tests and the scenario driver (namespace
// testing: testing.cpp, library mavo_win32_testing, linked into test programs alone), and
// pieces of the backend itself that the tests check on their own.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"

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

// Forgets that the program ended, so that a test may start the next program.
void reset_program();

// Our windows, and the handles behind names.
std::vector<Text> window_names();
HWND__* window_handle(const Text& window);  // nullptr when no such window is open
HWND__* control_handle(const Text& window, const Text& control);

}  // namespace platform::win32::testing

namespace platform::win32 {

// The command line launch_program gives CreateProcessW: each part quoted by the C
// runtime's rules, the program always in quotes.
std::u16string command_line(const Text& program, const std::vector<Text>& arguments);

// The command line that runs the batch file `batch` (a full path) through the system's
// cmd.exe, each argument one %n it cannot expand or act on; empty when one cannot be
// passed so.
std::u16string batch_command_line(const Text& batch, const std::vector<Text>& arguments);

// The folder list's lines for a full folder path and its subfolders, and the folder
// behind each line; nothing when the lists cannot show the path (both refuse it alike).
struct FolderTree {
    std::vector<Text> lines;
    std::vector<Text> paths;
    std::size_t current = 0;  // the line of the folder itself
};
FolderTree folder_tree(const Text& full, const std::vector<Text>& subfolders);

// The call that puts a written file in the old one's place (ReplaceFileW with a backup
// name), so that a test can stand in for it with the errors Wine never gives (1175, 1176,
// 1177). nullptr: ReplaceFileW again.
using ReplaceCall = int (*)(const wchar_t* replaced, const wchar_t* replacement, const wchar_t* backup);
void set_replace_call(ReplaceCall call);

}  // namespace platform::win32
