// The program-wide state, start-up, the folder rule and the program's message box. The
// settings file, source files and compile have headers of their own.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/source_file.h"

namespace core {

using Text = std::u16string;

struct ProgramState {
    Text source_path;    // the current source file, as the path box held it; empty: none
    Text compiler_path;  // the compiler's executable, as set up; empty: not set up
    Text start_folder;   // the working folder when the program started
    // How the editor text was read (charset, code page 932's forms), so a save writes it
    // back the same; new text has the default.
    SourceEncoding source_encoding{};
};

// The one instance, alive for the whole run.
extern ProgramState state;

// The command prompt of this deliverable ("command.com" for Mavo, "cmd.exe" for Mavont),
// set once by the program's entry point.
extern Text prompt_program;

inline constexpr std::u16string_view program_title = u"MAVO";

// Records the start folder, empties the paths and reads the compiler's path from the
// settings file (core/settings.h), or reminds the user to set it up.
void start_up();

// Makes the folder part of `path` (everything before its last separator) the working
// folder. An empty path, a path without a separator, or a folder that cannot be entered
// leaves the working folder where it is.
void enter_folder_of(std::u16string_view path);
void return_to_start_folder();

// A box with `text`, OK alone, no icon, the program's title as caption.
void show_message(const Text& text);

}  // namespace core
