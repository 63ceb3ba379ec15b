// Where a save writes: each link in its path followed where it sits, as the kernel would,
// with the rule of shared sticky folders applied whatever the system's setting.
#include "platform/posix/links.h"

#include <cerrno>
#include <climits>
#include <sys/stat.h>
#include <vector>

#include "platform/posix/names.h"
#include "platform/posix/system.h"

namespace platform::posix {

namespace {

// Whether a link found in `folder` may be followed, as the kernel's fs.protected_symlinks
// would allow it (applied here whatever that setting says, since many machines turn it
// off): in a sticky folder that everyone may write to (/tmp), only a link of the saver's
// own or of the folder's owner. Another user's link there could send a save into any of
// our files.
bool may_follow(const struct stat& link, const struct stat& folder) {
    const bool shared_sticky = (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
    return !shared_sticky || link.st_uid == ::geteuid() || link.st_uid == folder.st_uid;
}

// Puts the parts of `path` on `parts`, its first part last (they are taken off the back),
// leaving out empty ones and ".".
void push_parts(std::string_view path, std::vector<std::string>& parts) {
    for (std::size_t end = path.size(); end > 0;) {
        const std::size_t slash = path.rfind('/', end - 1);
        const std::size_t begin = slash == std::string_view::npos ? 0 : slash + 1;
        const std::string_view part = path.substr(begin, end - begin);
        if (!part.empty() && part != ".") parts.emplace_back(part);
        end = slash == std::string_view::npos ? 0 : slash;
    }
}

}  // namespace

// Each link in the path is followed where it sits, part by part, as the kernel would
// (at most 40), unless it may not be; every folder reached is held, so that what the
// checks saw is what the save uses. Nothing for a loop of links, a link that may not be
// followed, a folder part that is no folder, or a path that ends at a folder.
std::optional<Place> resolve_links(const std::string& name) {
    const bool absolute = name.starts_with('/');
    std::string path;  // of `folder`, free of links; empty for the root
    if (!absolute) {
        std::string start;
        if (!posix::to_native_name(current_folder(), start) || start.empty()) return std::nullopt;
        path = start == "/" ? "" : start;
    }
    File folder = file_of(hold_folder(AT_FDCWD, absolute ? "/" : ".", true));
    std::vector<std::string> parts;
    push_parts(name, parts);
    for (int links = 0; folder && !parts.empty();) {
        const std::string part = std::move(parts.back());
        parts.pop_back();
        struct stat info;
        if (part == ".." || ::fstatat(fd_of(folder), part.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISLNK(info.st_mode)) {
            if (parts.empty() && part != "..") return Place{std::move(folder), path + "/" + part};  // the file, or a new one
            folder = file_of(hold_folder(fd_of(folder), part.c_str(), false));
            path = part == ".." ? path.substr(0, path.rfind('/')) : path + "/" + part;
            continue;
        }
        struct stat holder;
        if (++links > 40) {
            errno = ELOOP;
            return std::nullopt;
        }
        if (::fstat(fd_of(folder), &holder) != 0) return std::nullopt;
        if (!may_follow(info, holder)) {
            errno = EACCES;
            return std::nullopt;
        }
        std::string target(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : PATH_MAX) + 1, '\0');
        const ssize_t length = ::readlinkat(fd_of(folder), part.c_str(), target.data(), target.size());
        if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) return std::nullopt;
        target.resize(static_cast<std::size_t>(length));
        if (target.starts_with('/')) {
            folder = file_of(hold_folder(AT_FDCWD, "/", true));
            path.clear();
        }
        push_parts(target, parts);
    }
    return std::nullopt;
}

}  // namespace platform::posix
