// The mount points a drive list shows. Names are the system's bytes.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/posix/system.h"

namespace platform::posix {

// The mount points of file systems that hold a user's files (disks, removable media,
// network shares, a user's FUSE mounts) in the text of the mount table, "/" first and the
// rest sorted; none of pseudo file systems, nor in the system's own trees (/proc, /sys,
// /dev, /run but for /run/media, /var, /boot, /efi, /snap, /usr, /etc, WSL's /mnt/wsl and
// /mnt/wslg), nor in a hidden folder (system.h: mount_points, the system's own format).
// Only the text is read: a mount point is never looked at, so a dead mount cannot stop
// the list.
// The same, from this process's mount table ("/" alone when it cannot be read).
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

}  // namespace platform::posix
