// The one interface that core/ and ui/ use to reach the operating system and the toolkit.
// It drags in no system or toolkit header. Each backend (win32, posix + qt, fake) is a
// library implementing these functions; CMake picks one at link time.
//
// Text is UTF-16 everywhere. Geometry is in twips (1440 an inch, 15 a pixel at 96 dpi).
// Backends translate; they do not decide: every rule of the program lives in core/ or ui/.
#pragma once

#include <chrono>
#include <functional>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/file_bytes.h"

namespace platform {

using Text = std::u16string;

// ---------------------------------------------------------------------------------------
// Working folder and files

// The process's working folder, as the host writes it ("C:\src", "/home/me").
Text current_folder();

// Why a file or folder could not be opened, read, written or entered: one vocabulary for
// every host, each of which maps its own errors (errno, GetLastError) to it in one place.
// The core words them.
enum class Reason {
    other,          // none of these: the host's own words tell (error_words)
    not_found,      // no such file, or a folder on the way is missing
    no_access,      // the user has no rights to it
    folder,         // a folder where a file was meant
    device,         // a device, pipe or socket where a file was meant
    disk_full,      // no room left on the disk, or in the user's quota
    too_large,      // larger than the file system or a limit takes
    not_answering,  // nothing came back in time: a network or FUSE mount that stopped answering
    read_only,      // a read-only file, disk or medium
    in_use,         // another program holds it (Windows' sharing violation, a running program)
};

struct Failure {
    Reason reason = Reason::other;
    int error = 0;  // the host's own number for it (errno, GetLastError); 0 where it gave none
};

// Why the last call that failed, of those below that answer only true or false (or
// nothing), failed on this thread: set_current_folder, the lists' set_folder_path and
// set_file_list_path, and the steps of a save. Asked right after the call.
Failure last_failure();

// The host's own words for its error number (strerror, FormatMessageW), for a failure the
// program has no words of its own for; empty where it has none.
Text error_words(int error);

// The longest the window waits on the file system (the drive list's limit): a folder or
// file that has not answered by then is given up on (Reason::not_answering), here and in
// every call the core makes on the user's behalf (core/files.h).
inline constexpr std::chrono::milliseconds answer_limit{2000};

// Makes `folder` the working folder; relative texts resolve against the current one.
// A bare drive designator ("C:") enters that drive's root. Returns false, and leaves the
// working folder where it was, when the folder is empty, missing or cannot be entered, or
// does not answer within answer_limit (Reason::not_answering): the program never waits on
// a folder longer than that.
bool set_current_folder(const Text& folder);

// The host's path separator: '\\' on Windows (and in the fake), '/' on POSIX.
char16_t path_separator();

// Files cross this seam as bytes. Which character set a file is read in, which codes it
// keeps, what is refused and the closing CR LF are the core's rules (core/source_file,
// core/codec).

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
    Failure why;      // unless ok
    text::FileBytes bytes;  // the whole file; empty unless ok
};

// Reads the whole of an ordinary disk file (a device, pipe or folder: cannot_open). A file
// of more than `limit` bytes is refused with too_large before any of it is read.
FileRead read_file(const Text& name, unsigned long long limit = ~0ull);

// The character set of text that carries none of its own (new text, the settings file):
// the ANSI code page on Windows ("CP932"; "UTF-8" for code page 65001), the locale's on
// POSIX ("UTF-8", "EUC-JP"), as iconv names it.
std::string default_charset();

// ---------------------------------------------------------------------------------------
// The steps of a save. The plan is written once over them (core/save.cpp), as a database
// writes its commit once over its file system layer: beside or in place, the old bytes
// kept and put back, every way out cleaned up. Each host gives only the steps, and defines
// the two things they pass: an open file and a temp's name.
//
// The types keep the plan in order: a temp is made open (OpenTemp); the steps that need it
// open (writing it, giving it the target's identity) take that one; closing it is the only
// way to a ClosedTemp, and only a closed temp is put in the target's place.

struct OpenFile;  // an open file of the host's (a descriptor, a handle)
struct TempName;  // where a temp lies, kept from before it is made so that removing it needs no memory

// Closes the file; false when the last of its data did not reach the file system (NFS
// reports a failed write only here).
bool close_file(OpenFile* file) noexcept;
// Removes the temp, unless it is kept, and forgets it. Needs no memory: it runs on every
// way out, running out of memory included.
void remove_temp(TempName* name, bool keep) noexcept;

struct CloseFile {
    void operator()(OpenFile* file) const noexcept { close_file(file); }
};
using File = std::unique_ptr<OpenFile, CloseFile>;  // closed when it goes

// Closes `file`; false when the last of its data did not reach the file system.
inline bool close_file(File file) { return close_file(file.release()); }

struct RemoveTemp {
    void operator()(TempName* name) const noexcept { remove_temp(name, false); }
};

// A file a save makes for a while, open for writing: the new content beside its target,
// or the old content kept while the target is written in place. Removed when it goes.
struct OpenTemp {
    std::unique_ptr<TempName, RemoveTemp> name;
    File file;
};

// A temp closed with all of its data: removed when it goes, unless it took its target's
// place or is kept.
class ClosedTemp {
public:
    TempName* name() const { return name_.get(); }
    // Left where it is when it goes.
    void keep() { remove_temp(name_.release(), true); }

private:
    friend std::optional<ClosedTemp> close_temp(OpenTemp temp);
    std::unique_ptr<TempName, RemoveTemp> name_;
};

// The temp closed; nothing, and the temp removed, when the last of its data did not reach
// the file system.
inline std::optional<ClosedTemp> close_temp(OpenTemp temp) {
    if (!close_file(std::move(temp.file))) return std::nullopt;
    ClosedTemp closed;
    closed.name_ = std::move(temp.name);
    return closed;
}

// The file a save of `name` writes, as it is when the save begins.
struct SaveTarget {
    Text path;                  // full, its links followed
    File folder;                // the folder it is in, held open where the host can: every
                                // step works in it, whatever takes its name meanwhile
    bool exists = false;        // an ordinary disk file is there; else the save makes one
    std::uint64_t links = 1;    // its names (hard links)
    bool other_owner = false;   // a file the saver made could not have its owner
    std::uint64_t identity[2] = {0, 0};  // which file it is, checked again before it is touched
};

// What a save of `name` writes; nothing when it may not be written at all: an empty name,
// a folder, a device, a read-only file, one the saver may not write, or a link another
// user planted where everyone may write.
std::optional<SaveTarget> save_target(const Text& name);

enum class Made {
    made,
    folder_takes_none,  // the folder takes no new file (rights, a read-only medium)
    failed,             // nothing was made
};

// A new, empty file beside the target, hidden as the host hides files, under a name drawn
// from the system's random source (made only if no file has it, drawn again on a clash);
// readable by its creator alone when `private_to_creator` (it will take another file's
// place, and get that file's rights only then).
Made create_beside(const SaveTarget& target, bool private_to_creator, OpenTemp& temp);

// Writes at `offset`; `written`, when given, tells how many bytes reached the file,
// whatever happened.
bool write_at(OpenFile& file, std::uint64_t offset, std::string_view bytes, std::size_t* written = nullptr);
bool flush_file(OpenFile& file);  // to the disk
bool set_file_length(OpenFile& file, std::uint64_t length);
// The whole of an open file; nothing when it cannot be read.
std::optional<std::string> read_whole(OpenFile& file);

// Gives the new file, still open, everything of the target that must be the same once it
// is the file (owner, group, mode, extended attributes and the ACL with them), where the
// host does not carry them over itself. False: it cannot be given.
bool give_identity(OpenTemp& temp, const SaveTarget& target);

enum class Placed {
    done,       // the temp is the target now (and kept)
    untouched,  // the target could not be replaced and is as it was
    failed,     // neither could be done
};

// Puts the temp, closed, in the target's place at once, if the target is still the file
// it was (or still missing).
Placed put_in_place(ClosedTemp& temp, const SaveTarget& target);

// The target's folder to the disk, so that the new name is there after a crash.
void flush_folder(const SaveTarget& target);

// The target itself, open for reading and writing, if it is still the file it was.
File open_in_place(const SaveTarget& target);

// The user's folder for the old bytes of a file written in place (~/.cache/mavo,
// %LOCALAPPDATA%\Mavo), made if need be and the user's alone; empty when there is none,
// and then `wanted`, when given, names the folder that could not be made (empty: none
// could be named) and last_failure() tells why.
Text kept_copies_folder(Text* wanted = nullptr);

// A new file at `path`, readable by its creator alone, open for writing; false when the
// name is taken or the file cannot be made.
bool create_private(const Text& path, OpenTemp& temp);

// ---------------------------------------------------------------------------------------
// Processes

// Why a launch started nothing, as the host found it; the core words it.
enum class LaunchReason {
    other,             // none of these: the host's own words tell (error_words)
    not_found,         // no such program (a bare name: none on the search path)
    folder,            // a folder where the program was meant
    not_runnable,      // a file without the right to run (POSIX: no run bit)
    not_a_program,     // a file the host cannot run as a program
    no_access,         // the user may not reach it (a folder on the way, its rights)
    no_terminal,       // no terminal to show it in (POSIX: none installed, or no display)
    refused_argument,  // an argument cmd.exe would act on, for a batch file
};

struct LaunchFailure {
    LaunchReason reason = LaunchReason::other;
    int error = 0;  // the host's own number for it; 0 where it gave none
};

// Starts `program` with `arguments` (each one argument, never split or interpreted by a
// shell) in a normal window of its own that takes the focus, in the current working
// folder. The program sees the arguments, folder and window as if it ran alone there;
// once it ends, its window says how (platform/compile_end.h) and closes on a key (the
// command prompt, which holds its window by itself, is started plainly). Returns at once:
// the new process's id, or 0 when nothing was started (an empty or missing program
// included), and then, in `why` when given, why. `still_wanted`, when given, is asked once
// everything the launch looks up has been found, just before anything starts: false, and
// nothing starts (a caller that gave up waiting on the lookup, which a folder that stopped
// answering can hold, wants no window long after).
using StillWanted = std::function<bool()>;
long long launch_program(const Text& program, const std::vector<Text>& arguments, LaunchFailure* why = nullptr,
                         const StillWanted& still_wanted = {});

// The program that opens a command prompt for the deliverable's `prompt_program`
// ("command.com", "cmd.exe"): that name itself on Windows, the account's shell (from the
// password database, else /bin/sh) on POSIX.
Text command_interpreter(const Text& prompt_program);

// ---------------------------------------------------------------------------------------
// Messages

// A modal box: `text`, the OK button alone, no icon, `caption` as its title. Returns when
// the user has dismissed it.
void show_message(const Text& caption, const Text& text);

// While one lives, the program's windows show that it is working (the wait cursor): held
// over the reading and writing of a file, which a large one makes long. They nest; a
// message shown meanwhile is shown with the ordinary cursor.
class Busy {
public:
    Busy();
    ~Busy();
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;
};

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
// Closes and destroys the window; its `closed` callback runs before this returns.
void close_window(Window* window);

void set_caption(Window* window, const Text& caption);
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
// `refused`, with why, instead of `change`.
Control* create_folder_list(Window* window, const Text& name, Rect place,
                            std::function<void()> change,
                            std::function<void(const Text& folder, const Failure& why)> refused);
Control* create_file_list(Window* window, const Text& name, Rect place,
                          std::function<void()> click, std::function<void()> dblclick);
// A double-click selects first: `click` fires, then `dblclick`.

// Text boxes (and a button's caption).
Text text(const Control* control);
// Replaces the whole text; exactly this text is given back by text(), line ends included.
void set_text(Control* control, const Text& text);
void set_size(Control* control, int width, int height);  // twips, each >= 0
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
// firing `change`. Returns false, with the list unchanged, when it cannot be read
// (last_failure() tells why).
bool set_folder_path(Control* folder_list, const Text& folder);

// File list: every ordinary file of its folder. False as set_folder_path.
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

// A start that is a compile's waiter (the program started again by launch_program: it runs
// the compiler, says how it ended and waits for a key) runs that, and gives its exit code;
// any other start gives nothing. main asks this first, before anything else runs.
std::optional<int> run_waiter_if_asked(int argc, char** argv);

// Sets the toolkit up, calls `start` (which creates and shows the first window), and runs
// the events until end_program or until the last window has closed. Returns the exit code.
int run(int argc, char** argv, const std::function<void()>& start);

// The arguments the program was started with, after its own name, as the user gave them:
// Windows' own (wide) command line, a toolkit's options taken out. Empty before run().
std::vector<Text> program_arguments();

// `name` as a full path, a relative name taken in `folder` (a full path) as the host would
// take it there: "a.cpp", "..\\a.cpp", "\\a.cpp" (that folder's drive) and "D:a.cpp"
// (drive D's own folder) on Windows; "a.cpp", "../a.cpp" on POSIX. An empty name stays
// empty.
Text absolute_path(const Text& name, const Text& folder);

// Closes every window at once and makes run() return.
void end_program();

// What runs in place of the rest of an event whose handler ran out of memory
// (std::bad_alloc): each backend catches it where it hands an event to the program, calls
// this, and goes on with the next event. Set once at start-up; nothing set: nothing runs.
void set_out_of_memory_handler(std::function<void()> handler);

}  // namespace platform
