// The folder rule: every change of the working folder goes through these two.
#pragma once

#include <string_view>

namespace core {

// Makes the folder part of `path` (everything before its last separator) the working
// folder. An empty path, a path without a separator, or a folder that cannot be entered
// leaves the working folder where it is. A folder that does not answer (a network or FUSE
// mount that stopped) is reported, and false comes back: the command must not go on into
// it, since whatever it starts there would wait on it too.
bool enter_folder_of(std::u16string_view path);

// Makes the start folder the working folder again; one that does not answer is reported.
void return_to_start_folder();

}  // namespace core
