// The program-wide state: the three paths and how the editor text was read. Start-up
// (core/start_up.h) gives them their first values; the folder rule (core/files.h), the
// settings file, compile and the windows read and set them.
#pragma once

#include <string>
#include <string_view>

#include "core/source_file.h"

namespace core {

using Text = std::u16string;

struct ProgramState {
    Text source_path;    // the current source file, as the path box held it; empty: none
    Text compiler_path;  // the compiler's executable, as set up; empty: not set up
    Text start_folder;   // the working folder when the program started
    // How the editor text was read (charset, code page 932's duplicate codes), so a save writes it
    // back the same; new text has the default.
    SourceEncoding source_encoding{};
};

// The one instance, alive for the whole run.
extern ProgramState state;

// The command prompt of this deliverable ("command.com" for Mavo, "cmd.exe" for Mavont),
// set once by the program's entry point.
extern Text prompt_program;

}  // namespace core
