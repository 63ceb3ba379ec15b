// The settings file "mavo.ini": one line, the compiler's path, in the working folder. It is
// the program's own file: the host's character set, no guessing, every byte kept.
#pragma once

#include <string>
#include <string_view>

namespace core {

using Text = std::u16string;

inline constexpr std::u16string_view settings_file_name = u"mavo.ini";

// The rule for which files count: an ordinary file, not a folder, not hidden, not a
// system file, not a device. Relative names resolve against the working folder.
bool is_ordinary_file(const Text& name);

// Reads the compiler's path from the settings file in the working folder into the state,
// or reminds the user to set it up.
void read_settings();

// Writes `path` as the settings file's one line into the working folder and, once that
// has succeeded, makes it the compiler's path. On failure the user is told, and false
// comes back with nothing changed.
bool save_compiler_path(const Text& path);

}  // namespace core
