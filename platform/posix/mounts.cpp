// The drive list: "/", the home folder, and the mount points that hold a user's files.
#include "platform/posix/backend.h"

#include <algorithm>
#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace platform::posix {

namespace {

// The match must end at a slash, so "/home/ab" is not under "/home/a". The root holds every
// absolute path.
bool under(std::string_view path, std::string_view folder) {
    if (folder == "/") return path.starts_with('/');
    return path == folder || (path.starts_with(folder) && path.size() > folder.size() &&
                              path[folder.size()] == '/');
}

}  // namespace

std::vector<std::string> drives(std::string_view mounts_text, std::string_view home) {
    std::vector<std::string> result = mount_points(mounts_text);
    // A relative or root home adds nothing, and the list is the mount points alone.
    if (!home.starts_with('/') || home == "/") return result;
    std::string folder(home);
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    std::erase(result, folder);
    // Placed second, behind the first mount point.
    result.insert(result.begin() + 1, folder);
    return result;
}

std::vector<std::string> mount_points() { return mount_points(mount_table_text()); }

std::vector<std::string> drives() {
    std::string home;
    // HOME counts only when absolute; otherwise the password entry of the real user is used.
    if (const char* set = std::getenv("HOME"); set && *set == '/') {
        home = set;
    } else if (const passwd* user = ::getpwuid(::getuid()); user && user->pw_dir) {
        home = user->pw_dir;
    }
    return drives(mount_table_text(), home);
}

std::size_t drive_of(const std::vector<std::string>& drives, std::string_view folder) {
    // For drives {"/", "/home/u"} and folder "/home/u/src", best goes 0 then 1. A folder under no
    // drive gets 0, and ties keep the earlier drive.
    std::size_t best = 0;
    for (std::size_t i = 0; i < drives.size(); ++i) {
        if (under(folder, drives[i]) && drives[i].size() > drives[best].size()) best = i;
    }
    return best;
}

}  // namespace platform::posix
