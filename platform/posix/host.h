// What the host looks at for the toolkit: the one header of the host's that a toolkit
// backend (platform/qt) includes. The toolkit shows what these give; the file system is
// looked at here, within the drive list's limit, and a refusal records why for
// last_failure().
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "platform/platform.h"

namespace platform::host {

// The drive list: "/", the home folder, then the mount points that hold a user's files.
std::vector<Text> drives();
// Which of `drives` holds the working folder: the longest that it lies under.
std::size_t drive_of_working_folder(const std::vector<Text>& drives);

// Whether `folder` (a full path) is a folder that may be listed and entered; false, with
// why recorded, when it is not, or did not answer in time.
bool readable_folder(const Text& folder);

// The subfolders, or the ordinary files, of `folder` (links followed, hidden names left
// out), in no order. Nothing, with why recorded, when it could not be read in time.
std::optional<std::vector<Text>> folder_entries(const Text& folder, bool folders);

// The program's arguments after its name, as the user gave them (names kept byte for
// byte, as the program's text).
std::vector<Text> arguments_of(int argc, char** argv);

}  // namespace platform::host
