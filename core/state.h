// The program-wide state and the operations of the core: start-up, the settings file,
// the folder rule, source files, compile and command prompt.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace core {

using Text = std::u16string;

struct ProgramState {
    Text source_path;    // the current source file, as the path box held it; empty: none
    Text compiler_path;  // the compiler's executable, as set up; empty: not set up
    Text start_folder;   // the working folder when the program started
    // How the editor text was read (charset, code page 932's forms), so a save writes it
    // back the same; new text has the default.
    platform::TextEncoding source_encoding{};
};

// The one instance, alive for the whole run.
extern ProgramState state;

// The command prompt of this deliverable ("command.com" for Mavo, "cmd.exe" for Mavont),
// set once by the program's entry point.
extern Text prompt_program;

inline constexpr std::u16string_view program_title = u"MAVO";
inline constexpr std::u16string_view settings_file_name = u"mavo.ini";

// Records the start folder, empties the paths and reads the compiler's path from the
// settings file, or reminds the user to set it up.
void start_up();

// Makes the folder part of `path` (everything before its last separator) the working
// folder. An empty path, a path without a separator, or a folder that cannot be entered
// leaves the working folder where it is.
void enter_folder_of(std::u16string_view path);
void return_to_start_folder();

// Writes `path` as the settings file's one line into the working folder and, once that
// has succeeded, makes it the compiler's path. On failure the user is told, and false
// comes back with nothing changed.
bool save_compiler_path(const Text& path);

// The largest file opened, in bytes: a 32-bit Windows program holds such a file several
// times within its 2 GB (the bytes, the text, the edit control's copy, the copy read back
// to save), and Qt's editor takes about 11 bytes a byte of text (100 MB: 1.07 GB). The
// benchmarks' 100 MB sources stay below it.
inline constexpr unsigned long long largest_source = 128ull * 1024 * 1024;

// The editor text of the source file at `path`: every line of the file ends with CR LF.
// A file larger than largest_source, or whose text holds a zero character (a UTF-16 or
// binary file, which an edit control would cut short), is refused. `encoding`, when given,
// receives how the file was read. On failure the user is told, and nothing comes back.
std::optional<Text> load_source(const Text& path, platform::TextEncoding* encoding = nullptr);

// Replaces the file at `path` with `text` and one CR LF, in `encoding` (that of the text
// as it was loaded; the default for new text). On failure the user is told, the old file
// stays as it was, and false comes back.
bool write_source(const Text& path, std::u16string_view text, const platform::TextEncoding& encoding = {});

// Saves the editor text to the current source and starts the compiler on it.
void compile_current(std::u16string_view editor_text);

// Opens a command prompt in the compiler's folder.
void open_prompt();

// A box with `text`, OK alone, no icon, the program's title as caption.
void show_message(const Text& text);

}  // namespace core
