// What the pieces of the Win32 backend share. Outside platform/win32 only the tests look
// here (tests/support/win32/win32_testing.h), at the pieces they check on their own.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/control_kind.h"
#include "platform/platform.h"

namespace platform::win32 {

// wchar_t is UTF-16 on Windows: our text passes to the W API as it is.
inline const wchar_t* wide(const Text& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }
inline const wchar_t* wide(std::u16string_view text) { return reinterpret_cast<const wchar_t*>(text.data()); }
inline Text text_of(const wchar_t* text, std::size_t length) {
    return Text(reinterpret_cast<const char16_t*>(text), length);
}
inline Text text_of(const wchar_t* text) { return text_of(text, wcslen(text)); }

// `count` letters and digits (lower case: names differ in more than case), each of 5 bits
// from the system's random source (random_name.cpp).
Text random_letters(std::size_t count);

// ---- Why a call failed (failure.cpp)

// What a GetLastError number means to the user.
Reason reason_of(DWORD error);

// Record the failure of the call failing on this thread, for last_failure(): from the
// system's number for it, or a reason of the program's own where the system gave none.
// False, for the call to return.
bool failed(const Failure& why);
bool failed_with(DWORD error);
inline bool failed_with_last_error() { return failed_with(GetLastError()); }
bool failed_because(Reason reason);

// ---- Files (files.cpp)

// What an entry with these attributes is: the one place for Windows' rule that hidden and
// system entries are not shown. file_kind and the lists ask here.
inline FileKind kind_of(DWORD attributes) {
    if (attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) return FileKind::hidden;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return FileKind::folder;
    if (attributes & FILE_ATTRIBUTE_DEVICE) return FileKind::device;
    return FileKind::ordinary;
}

// ---- Windows and controls (windows.cpp, controls.cpp)

// The text of a window or a control, whatever its length.
Text window_text(HWND hwnd);

}  // namespace platform::win32

namespace platform {

struct Control {
    HWND hwnd = nullptr;
    Window* window = nullptr;
    Text name;
    ControlKind kind = ControlKind::text_box;
    std::function<void()> click;     // button, file list
    std::function<void()> change;    // drive list, folder list
    std::function<void(const Text&, const Failure&)> refused;  // folder list: a folder that cannot be read
    std::function<void()> dblclick;  // file list
    Text folder;                     // folder and file lists: the folder shown
    std::vector<Text> item_paths;    // folder list: the folder behind each line
};

struct Window {
    HWND hwnd = nullptr;
    Text name;
    Frame frame = Frame::sizable;
    WindowEvents events;
    Size client;                      // twips, as asked for
    SIZE last_outer{};                // pixels, to tell a resize from a move
    HWND last_focus = nullptr;        // restored when the window is activated again
    std::vector<std::unique_ptr<Control>> controls;
    std::vector<std::function<void()>> menu_clicks;  // by command id - first_menu_id
    HMENU menu = nullptr;
};

}  // namespace platform

namespace platform::win32 {

// Command ids: menu items from here on; controls below it, never IDOK (1) or IDCANCEL
// (2), which IsDialogMessage sends for Enter (which presses the focused button) and Esc.
inline constexpr int first_menu_id = 1000;
inline constexpr int first_control_id = 100;

int dpi_x();
int dpi_y();
int twips_to_x(int twips);
int twips_to_y(int twips);
int x_to_twips(int pixels);
int y_to_twips(int pixels);

// The font of controls created without one: the system's message font.
HFONT default_font();

// The program's windows, and whether it has ended (windows.cpp).
struct Program {
    std::vector<std::unique_ptr<Window>> windows;    // open, in creation order
    std::vector<std::unique_ptr<Window>> destroyed;  // freed once no handler runs
    bool ended = false;
    std::vector<Text> arguments;  // program_arguments(): set by run()
};
Program& program();

// The arguments of a command line after the program's name, split by the C runtime's
// rules (arguments.cpp).
std::vector<Text> arguments_of(const wchar_t* command_line);

// Runs one message the way run() does (IsDialogMessage for our tool windows), then frees
// what windows destroyed meanwhile left behind.
void dispatch(MSG& message);
void collect_destroyed_windows();

// Two names of files equal without regard to case, as Windows compares them.
bool same_name(const Text& a, const Text& b);

// Starts a program as launch_program does (processes.cpp). launch_program itself only
// calls this, from a file of its own (launch.cpp, library mavo_launch) that the programs
// link; test programs link their own launch_program instead (tests/support/win32).
long long launch(const Text& program, const std::vector<Text>& arguments, LaunchFailure* why = nullptr);

// How process.cpp and the console waiter (waiter.cpp) start a program: in a
// normal, shown window; `line` with the working folder of the moment, its process id
// returned (0: nothing started).
STARTUPINFOW normal_window_startup();
long long start(std::u16string line, DWORD flags, STARTUPINFOW startup, HANDLE* process_handle = nullptr);

// Starts `line` under the console waiter, which holds the console open after it ends, in
// a console titled `title`; the id of the process `line` started, or 0 (waiter.cpp).
long long start_with_waiter(const Text& title, const std::u16string& line);

// The command line launch_program gives CreateProcessW: each part quoted by the C
// runtime's rules, the program always in quotes.
std::u16string command_line(const Text& program, const std::vector<Text>& arguments);

// The command line that runs the batch file `batch` (a full path) through the system's
// cmd.exe, each argument one %n it cannot expand or act on; empty when one cannot be
// passed so.
std::u16string batch_command_line(const Text& batch, const std::vector<Text>& arguments);

// The list controls (lists.cpp).

// The folder list's lines for a full folder path and its subfolders, and the folder
// behind each line; nothing when the lists cannot show the path (both refuse it alike).
struct FolderTree {
    std::vector<Text> lines;
    std::vector<Text> paths;
    std::size_t current = 0;  // the line of the folder itself
};
FolderTree folder_tree(const Text& full, const std::vector<Text>& subfolders);

void fill_drive_list(Control& control);
bool fill_folder_list(Control& control, const Text& folder);
bool fill_file_list(Control& control, const Text& folder);
void folder_list_open_selected(Control& control);

}  // namespace platform::win32
