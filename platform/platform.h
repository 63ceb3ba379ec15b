// The one interface that core/ and ui/ use to reach the operating system and the toolkit.
// It drags in no system or toolkit header. Each backend (win32, posix + qt, fake) is a
// library implementing these functions; CMake picks one at link time.
//
// Text is UTF-16 everywhere. Geometry is in twips (1440 an inch, 15 a pixel at 96 dpi).
// Backends translate; they do not decide: every rule of the program lives in core/ or ui/.
#pragma once

#include <functional>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_bytes.h"

namespace platform {

using Text = std::u16string;

// ---------------------------------------------------------------------------------------
// Working folder and files

// The process's working folder, as the host writes it ("C:\src", "/home/me").
Text current_folder();

// Makes `folder` the working folder; relative texts resolve against the current one.
// A bare drive designator ("C:") enters that drive's root. Returns false, and leaves the
// working folder where it was, when the folder is empty, missing or cannot be entered.
bool set_current_folder(const Text& folder);

// The host's path separator: '\\' on Windows (and in the fake), '/' on POSIX.
char16_t path_separator();

// Files cross this seam as bytes. Which character set a file is read in, which codes it
// keeps, what is refused and the closing CR LF are the core's rules (core/source_file).

enum class FileKind {
    missing,   // nothing of that name, or nothing that can be looked at
    ordinary,  // an ordinary disk file
    hidden,    // what the host hides: hidden or system on Windows, a dot name on POSIX
    folder,
    device,    // a device, pipe or socket (NUL, COM1.cpp, a FIFO): never read or written
};

// What `name` is (relative names resolve against the working folder; links followed).
FileKind file_kind(const Text& name);

enum class FileStatus {
    ok,
    cannot_open,    // missing, a folder, a device, no rights, locked: nothing was read
    cannot_read,    // opened, but reading failed part-way
    cannot_write,   // the file could not be created or replaced; the old one is as it was
    too_large,      // the file is larger than the limit asked for: nothing was read
};

struct FileRead {
    FileStatus status = FileStatus::ok;
    FileBytes bytes;  // the whole file; empty unless ok
};

// Reads the whole of an ordinary disk file (a device, pipe or folder: cannot_open). A file
// of more than `limit` bytes is refused with too_large before any of it is read.
FileRead read_file(const Text& name, unsigned long long limit = ~0ull);

// Creates the file or replaces its whole content with `bytes`, all or nothing: after a
// failure the old file is as it was (and a new one is not left behind); the file stays
// the file it was (its links, owner and rights). Only an ordinary disk file is written.
FileStatus replace_file(const Text& name, std::string_view bytes);

// The character set of text that carries none of its own (new text, the settings file):
// the ANSI code page on Windows ("CP932"; "UTF-8" for code page 65001), the locale's on
// POSIX ("UTF-8", "EUC-JP"), as iconv names it.
std::string default_charset();

// A code that decoding met which encoding its character would not give back: code page
// 932 holds some characters at two or three codes. `at` is the character's place in the
// decoded text.
struct UnusualCode {
    std::size_t at;
    std::uint16_t code;  // lead byte << 8 | trail byte
};

// Decodes `bytes` in `charset` (from the memory they lie in), losslessly: a byte that does
// not decode becomes the lone surrogate U+DC00 + byte (platform/escaped_bytes.h). Line ends
// stay as they are. `unusual`, when given, receives the unusual codes in text order.
Text decode(FileBytes&& bytes, const std::string& charset, std::vector<UnusualCode>* unusual = nullptr);

// Appends `text` encoded in `charset`, each character at its usual code and each escaped
// byte as that byte. False, with `out` as it was, when a character cannot be held exactly
// (nothing is ever written as a stand-in or as another character).
bool encode(std::u16string_view text, const std::string& charset, std::string& out);

// ---------------------------------------------------------------------------------------
// Processes

// Starts `program` with `arguments` (each one argument, never split or interpreted by a
// shell) in a normal window of its own that takes the focus, in the current working
// folder. Returns at once: the new process's id, or 0 when nothing was started (an empty
// or missing program included).
long long launch_program(const Text& program, const std::vector<Text>& arguments);

// The program that opens a command prompt for the deliverable's `prompt_program`
// ("command.com", "cmd.exe"): that name itself on Windows, the user's login shell on POSIX.
Text command_interpreter(const Text& prompt_program);

// ---------------------------------------------------------------------------------------
// Messages

// A modal box: `text`, the OK button alone, no icon, `caption` as its title. Returns when
// the user has dismissed it.
void show_message(const Text& caption, const Text& text);

// ---------------------------------------------------------------------------------------
// Windows and controls. Handles are owned by the backend; a window's handle, and those of
// its controls, stay valid until its `closed` callback has returned.

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
};

struct Size {
    int width = 0, height = 0;
};

enum class Frame {
    sizable,  // main window: sizable border, minimize, maximize and close boxes, task bar
    tool,     // fixed-size tool window: thin caption, close box only, not in the task bar
};

struct WindowDesign {
    Text name;         // "Form1"; how tests find the window
    Text caption;
    Size client;       // client area in twips
    Frame frame = Frame::sizable;
};

struct WindowEvents {
    std::function<void()> resize;  // the user changed the outer size (not fired by move)
    std::function<void()> closed;  // the window is gone: by its close box, close_window
                                   // or end_program
};

struct Window;   // defined by each backend
struct Control;  // defined by each backend

// Creates a hidden window; controls and menu are added before it is shown.
Window* create_window(const WindowDesign& design, WindowEvents events);
// Shows the window without waiting (modeless). Showing a shown window brings it forward.
void show_window(Window* window);
void bring_to_front(Window* window);
bool is_visible(const Window* window);
// Closes and destroys the window; its `closed` callback runs before this returns.
void close_window(Window* window);

void set_caption(Window* window, const Text& caption);
Text caption(const Window* window);
Size outer_size(const Window* window);             // borders, caption and menu included
void move_window(Window* window, int left, int top);
Size screen_size();

struct Font {
    Text face;    // "ＭＳ ゴシック"; a backend without it picks a Japanese fixed-pitch face
    int points = 9;
    int charset = 128;  // SHIFTJIS_CHARSET
};

enum class TextBoxKind {
    single_line,
    multi_line,  // both scroll bars, no wrapping, no length limit
};

// Controls are created in tab order: the first created is the first in the tab order.
Control* create_text_box(Window* window, const Text& name, Rect place, TextBoxKind kind,
                         const Font* font = nullptr);
Control* create_button(Window* window, const Text& name, Rect place, const Text& caption,
                       std::function<void()> click);
// The three lists start at the working folder of the moment they are created.
Control* create_drive_list(Window* window, const Text& name, Rect place,
                           std::function<void()> change);
// A folder the user opens that cannot be read leaves the list where it was and goes to
// `refused` instead of `change`.
Control* create_folder_list(Window* window, const Text& name, Rect place,
                            std::function<void()> change,
                            std::function<void(const Text& folder)> refused);
Control* create_file_list(Window* window, const Text& name, Rect place,
                          std::function<void()> click, std::function<void()> dblclick);
// A double-click selects first: `click` fires, then `dblclick`.

// Text boxes (and a button's caption).
Text text(const Control* control);
// Replaces the whole text; exactly this text is given back by text(), line ends included.
void set_text(Control* control, const Text& text);
void set_size(Control* control, int width, int height);  // twips, each >= 0
Size size(const Control* control);
void set_focus(Control* control);
// A multi-line text box's tab stops: every `characters` average characters of its own
// font (the average of the Latin letters, as Windows takes it).
void set_tab_stops(Control* text_box, int characters);

// Drive list: the current drive ("C:" on Windows, a mount point such as "/" on POSIX).
Text drive(const Control* drive_list);
// Selects a drive in the list without firing `change`.
void set_drive(Control* drive_list, const Text& drive);

// Folder list: shows the tree down to its path and the path's subfolders.
Text folder_path(const Control* folder_list);
// Moves the list to `folder` (a bare drive "D:" means that drive's current folder) without
// firing `change`. Returns false, with the list unchanged, when it cannot be read.
bool set_folder_path(Control* folder_list, const Text& folder);

// File list: every ordinary file of its folder.
bool set_file_list_path(Control* file_list, const Text& folder);
Text selected_file(const Control* file_list);  // the name alone; empty when none

struct MenuItem {
    Text name;     // "menu_open"
    Text caption;  // "open"
    std::function<void()> click;
};

struct MenuTitle {
    Text name;     // "menu_file"
    Text caption;  // "file"
    std::vector<MenuItem> items;
};

// Gives the window its menu bar: titles left to right, no access or shortcut keys.
void set_menu(Window* window, const std::vector<MenuTitle>& titles);

// ---------------------------------------------------------------------------------------
// The program

// Sets the toolkit up, calls `start` (which creates and shows the first window), and runs
// the events until end_program or until the last window has closed. Returns the exit code.
int run(int argc, char** argv, const std::function<void()>& start);

// Closes every window at once and makes run() return.
void end_program();

// What runs in place of the rest of an event whose handler ran out of memory
// (std::bad_alloc): each backend catches it where it hands an event to the program, calls
// this, and goes on with the next event. Set once at start-up; nothing set: nothing runs.
void set_out_of_memory_handler(std::function<void()> handler);

}  // namespace platform
