// Where a save of a path writes, its links followed.
#pragma once

#include <optional>
#include <string>

#include "platform/posix/open_file.h"

namespace platform::posix {

// Where a save of `path` writes: its folder, held open, and the full path of the file.
struct Place {
    File folder;
    std::string path;
};

// Each link in the path is followed where it sits, part by part, as the kernel would
// (at most 40), unless it may not be; every folder reached is held, so that what the
// checks saw is what the save uses. Nothing for a loop of links, a link that may not be
// followed, a folder part that is no folder, or a path that ends at a folder.
std::optional<Place> resolve_links(const std::string& name);

}  // namespace platform::posix
