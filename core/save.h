// A file's whole new content, saved all or nothing: the one plan of every save, over the
// host's steps (platform.h).
#pragma once

#include <string>
#include <string_view>

#include "platform/platform.h"

namespace core {

// Replaces the content of the file `name` (or makes it) with `bytes`, all or nothing:
// after a failure, a kill or a power cut the file holds its old bytes or the new ones,
// never a part, and the old bytes are somewhere whole. The file stays the file it was: its
// other names, owner and rights. ok, or cannot_write with the old file as it was and, in
// `why` when given, why the step that failed did. When what failed was making the folder
// that keeps a copy of the old bytes, `unmade_folder`, when given, names that folder.
platform::FileStatus save_file(const platform::Text& name, std::string_view bytes, platform::Failure* why = nullptr,
                               platform::Text* unmade_folder = nullptr);

}  // namespace core
