// The mount points a drive list shows, and a look at a folder that cannot hang on a
// mount whose server stopped answering. Names are the system's bytes.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace platform::posix {

// The mount points of file systems that hold a user's files (disks, removable media,
// network shares, a user's FUSE mounts) in the text of /proc/self/mounts, "/" first and the
// rest sorted; none of pseudo file systems, nor in the system's own trees (/proc, /sys,
// /dev, /run but for /run/media, /var, /boot, /efi, /snap, /usr, /etc, WSL's /mnt/wsl and
// /mnt/wslg), nor in a hidden folder.
// Only the text is read: a mount point is never looked at, so a dead mount cannot stop
// the list.
std::vector<std::string> mount_points(std::string_view mounts_text);
// The same, from this process's /proc/self/mounts ("/" alone when it cannot be read).
std::vector<std::string> mount_points();

// The drive list: "/" first, then the home folder `home` (not looked at either), then the
// other mount points of mount_points().
std::vector<std::string> drives(std::string_view mounts_text, std::string_view home);
// The same, for this process: its mount table and its home ($HOME, else the password
// database's).
std::vector<std::string> drives();

// The index of the mount point that holds `folder` (an absolute path): the longest one
// it lies under.
std::size_t drive_of(const std::vector<std::string>& drives, std::string_view folder);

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
