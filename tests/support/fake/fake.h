// The fake backend: the whole of platform.h in memory, with Windows rules (drive letters,
// "\" as separator, names resolved against the working folder, case-insensitive names,
// code page 932 with real Shift_JIS bytes, through the iconv codec). Tests set the world up and read what the
// program did through this header.
#pragma once

#include "platform/control_kind.h"
#include "platform/platform.h"
#include "tests/support/lookups.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// Windows and controls are plain records that tests may read and drive.

struct Control {
    ControlKind kind;
    Text name;
    Rect place;
    Text text;                       // a text box's text, a button's caption
    TextBoxKind text_box_kind = TextBoxKind::single_line;
    Font font;
    int tab_stops = 0;               // multi-line text box: characters between tab stops
    Text drive;                      // drive list
    Text folder;                     // folder list and file list
    std::vector<Text> names;         // file list: the files shown
    Text selected;                   // file list
    std::function<void()> click, change, dblclick;
    std::function<void(const Text&, const Failure&)> refused;  // folder list
};

struct Window {
    WindowDesign design;
    WindowEvents events;
    Size outer;
    int left = 0, top = 0;
    bool visible = false;
    std::vector<std::unique_ptr<Control>> controls;  // in tab order
    std::vector<MenuTitle> menu;
    Control* focus = nullptr;
};

}  // namespace platform

namespace fake {

using platform::Text;

// An empty world: drive C: with an empty root as the working folder, no windows, nothing
// recorded, nothing failing.
void reset();

// The host's character set of text files: "CP932" (Windows' ANSI code page) unless set.
void set_default_charset(const std::string& charset);

// The arguments the program was started with, after its name (none unless set).
void set_program_arguments(std::vector<Text> arguments);

// ---- Files and folders. Paths are absolute ("C:\src\a.cpp").
void add_drive(char16_t letter, bool readable = true);
void make_folder(const Text& path);  // and the folders above it
void put_file(const Text& path, const std::string& bytes);
std::optional<std::string> file_bytes(const Text& path);
void remove_file(const Text& path);  // another program removes it
bool folder_exists(const Text& path);

struct Attributes {
    bool hidden = false, system = false;
};
void set_attributes(const Text& path, Attributes attributes);

// Failures a test can arrange.
void make_unenterable(const Text& folder);
void make_unreadable(const Text& file);      // it exists, but cannot be opened for reading
void make_unwritable(const Text& path);      // a file that cannot be written, or a folder
                                             // in which no file can be created or replaced
void fail_read_part_way(const Text& file);   // opens, then reading fails
void fail_write_part_way(const Text& file);  // a write to it fails after it began
// The file or folder at `path`, and all below it, fails with `why` wherever it is opened,
// read, written, entered or listed, whether or not it is there: a network drive that does
// not answer, a file another program holds, a medium that is write-protected.
void fail_with(const Text& path, platform::Failure why);
void fail_launches(bool fail);
// Every launch from now on starts nothing, for `why`: a reason a real host would give.
void fail_launches_with(platform::LaunchFailure why);
// The file or folder at `path`, and all below it, stops answering, as a network drive whose
// server went away: a call that reaches it (reading it, asking what it is, the first step of
// a save, launching a program there) waits, on whatever thread made it, until
// answer_again(). It holds no part of the world meanwhile. Not undone by reset().
void stop_answering(const Text& path);
// Every path answers again, and the calls waiting go on.
void answer_again();
// How many calls are waiting on a path that does not answer.
int calls_waiting();
// The folder takes no new file (a save beside a file in it cannot be made), though its
// files may still be written.
void refuse_new_files(const Text& folder);
// The file has other names (hard links), or an owner a file the program made could not have.
void set_links(const Text& file, std::uint64_t links);
void give_to_another_owner(const Text& file);

// The steps a save is made of, as platform.h names them.
enum class Step {
    save_target, create_beside, write_at, flush_file, set_file_length, read_whole,
    give_identity, close_file, put_in_place, open_in_place, create_private,
};
// Windows' own numbers the fake gives where Windows would give them: a drive not ready, a
// device that cannot be read or written. error_words() has Windows' Japanese words for them.
inline constexpr int not_ready = 21, write_fault = 29, read_fault = 30;
// The `call`th call of `step` from now (1: the next) fails, as the host's would, with
// `why`; once.
void fail_step(Step step, int call = 1, platform::Failure why = {platform::Reason::other, write_fault});
// Every step called since reset, in order.
std::vector<Step> steps_taken();
// The old bytes kept in the user's cache folder (C:\Users\me\AppData\Local\Mavo), by name.
std::vector<Text> kept_copies();
// Every file of a folder, hidden ones too, by name.
std::vector<Text> every_file_in(const Text& folder);
// Drive `drive` has room for `bytes` more bytes; a save needs room for its whole new
// content beside the old file.
void set_free_space(char16_t drive, std::size_t bytes);

// ---- What the program did
std::vector<Text> folder_changes();  // every text handed to set_current_folder

struct Launch {
    Text program;
    std::vector<Text> arguments;
    Text folder;
};
std::vector<Launch> launches();

struct Message {
    Text caption;
    Text text;
    bool main_window_visible;  // was "Form1" showing?
};
std::vector<Message> messages();

// The wait cursor (platform::Busy): whether it shows now, and whether it showed at each
// file read ("read_file C:\\a.cpp", the name as given), each write of a save ("write_at")
// and each text given to a control ("set_text Text1"), in order since reset.
bool busy();
struct BusyAt {
    Text what;
    bool busy;
};
std::vector<BusyAt> busy_at();

// ---- Windows
platform::Window* find_window(const Text& name);  // nullptr when not open
platform::Control* find_control(const platform::Window* window, const Text& name);
std::vector<const platform::Window*> windows();    // every open window
bool ended();                                       // end_program ran, or the last closed
// The window that takes the keys (shown or brought to the front last, and not closed
// since), or nullptr. Its `focus` is the control that has them.
platform::Window* active_window();
// Hands an event's handler (a click, a change) to the program as a backend's event loop
// does: out of memory in it gives the program's message, and the program goes on. A
// window closed meanwhile is freed when the outermost fire returns.
void fire(const std::function<void()>& handler);
// The user changes the window's outer size (clamped at zero) and Resize fires.
void resize_by(platform::Window* window, int dx, int dy);

}  // namespace fake
