// Looks at a folder that cannot hang on a mount whose server stopped answering. Names are
// the system's bytes.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace platform::posix {

enum class Look {
    readable_folder,  // a folder we may list and enter
    not_readable,     // missing, not a folder, or no rights
    no_answer,        // nothing came back in time: a stalled network or FUSE mount
};

// Looks at `path` in a thread of its own and waits at most `wait` for it. A look that does
// not come back is left to itself (detached): a stuck thread does not keep the program
// from ending. While it is out, another look at the same path waits on it, not on a new
// thread, and only until `wait` from when it was sent: a path that stopped answering
// holds one thread, and is told at once the second time.
// The same holds for enter_folder and read_folder.
Look look_at_folder(const std::string& path,
                    std::chrono::milliseconds wait = answer_limit);

// Makes `path` the working folder, opening it in a thread of its own within `wait`. False,
// with errno set and the working folder where it was, when it cannot be entered
// (ETIMEDOUT: it did not answer in time).
bool enter_folder(const std::string& path, std::chrono::milliseconds wait = answer_limit);

struct FolderEntry {
    std::string name;
    FileKind kind;
};

// The entries of the folder `path` and what each is (posix/file_kind.h), read in a thread
// of its own within `wait` in all: the names first, then each link (or entry of no given
// type) looked at. An entry whose look does not come back in time (a link into a stalled
// mount) is left out; nothing at all when the folder cannot be read (errno: opendir's), or
// not in time (ETIMEDOUT).
std::optional<std::vector<FolderEntry>> read_folder(const std::string& path,
                                                    std::chrono::milliseconds wait = answer_limit);

}  // namespace platform::posix
