// Extended attributes (the POSIX ACL among them), as Linux keeps them.
#include "platform/posix/system.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <sys/xattr.h>

namespace platform::posix {

namespace {

// The names of a file's extended attributes (the POSIX ACL among them); nullopt when
// they cannot be read.
std::optional<std::vector<std::string>> xattr_names(int fd) {
    std::string list;
    for (;;) {
        // Asks for the list's size first. ENOTSUP, a file system without extended attributes,
        // gives an empty list rather than failure, so such a file counts as having none.
        const ssize_t size = ::flistxattr(fd, nullptr, 0);
        if (size < 0) {
            if (errno == ENOTSUP) return std::vector<std::string>{};
            return std::nullopt;
        }
        list.resize(static_cast<std::size_t>(size));
        const ssize_t got = ::flistxattr(fd, list.data(), list.size());
        if (got >= 0) {
            list.resize(static_cast<std::size_t>(got));
            break;
        }
        if (errno != ERANGE) return std::nullopt;  // ERANGE: one was added meanwhile
    }
    std::vector<std::string> names;
    // The list is names that each end in '\0': "user.a\0user.b\0" gives two names, and a last name
    // without its '\0' is still taken to the end.
    for (std::size_t at = 0; at < list.size();) {
        const std::size_t end = list.find('\0', at);
        names.push_back(list.substr(at, end - at));
        at = end == std::string::npos ? list.size() : end + 1;
    }
    return names;
}

// The same size-then-read retry as for the names. Any failure other than ERANGE, an absent
// attribute among them, gives nullopt.
std::optional<std::string> xattr_value(int fd, const std::string& name) {
    for (;;) {
        const ssize_t size = ::fgetxattr(fd, name.c_str(), nullptr, 0);
        if (size < 0) return std::nullopt;
        std::string value(static_cast<std::size_t>(size), '\0');
        const ssize_t got = ::fgetxattr(fd, name.c_str(), value.data(), value.size());
        if (got >= 0) {
            value.resize(static_cast<std::size_t>(got));
            return value;
        }
        if (errno != ERANGE) return std::nullopt;
    }
}

}  // namespace

bool copy_extended_attributes(int copy, int old) {
    const auto names = xattr_names(old);
    const auto inherited = xattr_names(copy);  // a folder's default ACL, for one
    if (!names || !inherited) return false;
    // Attributes the copy already has but the old file lacks are removed first, so the copy ends
    // with exactly the old file's names.
    for (const std::string& name : *inherited) {
        if (std::find(names->begin(), names->end(), name) == names->end() &&
            ::fremovexattr(copy, name.c_str()) != 0)
            return false;
    }
    // Each of the old file's values is then written, replacing the copy's own. The first failure
    // returns false, with the earlier writes left in place.
    for (const std::string& name : *names) {
        const auto value = xattr_value(old, name);
        if (!value || ::fsetxattr(copy, name.c_str(), value->data(), value->size(), 0) != 0)
            return false;
    }
    return true;
}

}  // namespace platform::posix
