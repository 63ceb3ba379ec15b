// What a POSIX directory entry is, in platform.h's words: the one place for the custom that
// a name starting with a dot is hidden. file_kind and the Qt file lists both ask here.
#pragma once

#include <string_view>
#include <sys/stat.h>

#include "platform/platform.h"

namespace platform::posix {

// `mode` as stat gives it (links followed); `name` the entry's last part.
inline FileKind kind_of(mode_t mode, std::string_view name) {
    if (name.starts_with('.') && (S_ISDIR(mode) || S_ISREG(mode))) return FileKind::hidden;  // . and .. too
    if (S_ISDIR(mode)) return FileKind::folder;
    return S_ISREG(mode) ? FileKind::ordinary : FileKind::device;
}

}  // namespace platform::posix
