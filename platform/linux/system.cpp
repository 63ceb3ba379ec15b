// What platform/posix/backend.h asks of each system, as Linux gives it: folders held with
// O_PATH, this program's file in /proc, glibc's words for errors and signals, extended
// attributes, and the mount table.
#include "platform/posix/backend.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <optional>
#include <string.h>
#include <string>
#include <sys/xattr.h>
#include <unistd.h>

namespace platform::posix {

// ---- Folders held to work in, and this program's own file, as Linux gives them.

int hold_folder(int at, const char* name, bool follow_link) {
    // O_PATH: no right to read the folder is asked, as entering one asks for none.
    return ::openat(at, name, O_PATH | O_DIRECTORY | O_CLOEXEC | (follow_link ? 0 : O_NOFOLLOW));
}

std::string own_program() {
    char self[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof self) return {};
    std::string program(self, static_cast<std::size_t>(length));
    // A program replaced while it runs (an upgrade) is still reached through this
    // process's own link to it.
    if (::access(program.c_str(), X_OK) != 0) program = "/proc/" + std::to_string(::getpid()) + "/exe";
    return program;
}

// ---- The system's words for errors and signals, as glibc gives them.

std::string error_words_of(int error) {
    // The GNU strerror_r: the words in the locale's language and character set, where the
    // system has them; thread-safe, unlike strerror.
    char buffer[256] = {};
    const char* words = ::strerror_r(error, buffer, sizeof buffer);
    return words ? std::string(words) : std::string();
}

std::string signal_name(int number) {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 32))
    if (const char* name = ::sigabbrev_np(number)) return std::string("SIG") + name;
#endif
    (void)number;
    return {};
}

// ---- Extended attributes (the POSIX ACL among them), as Linux keeps them.

namespace {

// The names of a file's extended attributes (the POSIX ACL among them); nullopt when
// they cannot be read.
std::optional<std::vector<std::string>> xattr_names(int fd) {
    std::string list;
    for (;;) {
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
    for (std::size_t at = 0; at < list.size();) {
        const std::size_t end = list.find('\0', at);
        names.push_back(list.substr(at, end - at));
        at = end == std::string::npos ? list.size() : end + 1;
    }
    return names;
}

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
    for (const std::string& name : *inherited) {
        if (std::find(names->begin(), names->end(), name) == names->end() &&
            ::fremovexattr(copy, name.c_str()) != 0)
            return false;
    }
    for (const std::string& name : *names) {
        const auto value = xattr_value(old, name);
        if (!value || ::fsetxattr(copy, name.c_str(), value->data(), value->size(), 0) != 0)
            return false;
    }
    return true;
}

// ---- The mount table as Linux writes it (/proc/self/mounts): which mount points hold a
// user's files.

namespace {

// /proc/self/mounts writes space, tab, newline and backslash as \ooo.
std::string unescape(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const std::string_view digits = field.substr(i + 1, 3);
            if (std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '7'; })) {
                out.push_back(static_cast<char>((digits[0] - '0') * 64 + (digits[1] - '0') * 8 + (digits[2] - '0')));
                i += 3;
                continue;
            }
        }
        out.push_back(field[i]);
    }
    return out;
}


bool under(std::string_view path, std::string_view folder) {
    if (folder == "/") return path.starts_with('/');
    return path == folder || (path.starts_with(folder) && path.size() > folder.size() &&
                              path[folder.size()] == '/');
}

// Fields of one line, split at spaces.
std::vector<std::string_view> fields_of(std::string_view line) {
    std::vector<std::string_view> fields;
    while (!line.empty()) {
        const auto space = line.find(' ');
        fields.push_back(line.substr(0, space));
        if (space == std::string_view::npos) break;
        line.remove_prefix(space + 1);
    }
    return fields;
}

}  // namespace

namespace {

// File systems that hold a user's files: disks and removable media, network shares, and a
// host's folders seen from a virtual machine (WSL's drives). Pseudo file systems (proc,
// sysfs, cgroup, tmpfs, devtmpfs, ...), a snap's squashfs image and a container's overlay
// are none of these. "/" is shown whatever it is.
bool holds_files(std::string_view type) {
    static constexpr std::array<std::string_view, 33> real = {
        "ext2", "ext3", "ext4", "xfs", "btrfs", "f2fs", "jfs", "reiserfs", "nilfs2", "bcachefs", "zfs",
        "vfat", "msdos", "exfat", "ntfs", "ntfs3", "fuseblk", "hfs", "hfsplus", "apfs", "iso9660", "udf", "ufs",
        "nfs", "nfs4", "cifs", "smb3", "smbfs", "afs", "ceph", "9p", "virtiofs", "drvfs"};
    if (std::find(real.begin(), real.end(), type) != real.end()) return true;
    // A user's FUSE mount (sshfs, rclone, a FUSE NTFS), but not the desktop's own helpers.
    static constexpr std::array<std::string_view, 5> helpers = {
        "fuse.portal", "fuse.gvfsd-fuse", "fuse.lxcfs", "fuse.snapfuse", "fuse.kio-fuse"};
    return (type == "fuse" || type.starts_with("fuse.")) &&
           std::find(helpers.begin(), helpers.end(), type) == helpers.end();
}

// Where the system keeps its own mounts: never a user's drive. That includes a container's
// files bound from its host (/etc/hosts) and WSL's own (/mnt/wsl, /mnt/wslg). Removable
// media live under /run/media on some systems.
bool in_system_tree(std::string_view point) {
    static constexpr std::array<std::string_view, 12> system_trees = {
        "/proc", "/sys", "/dev", "/run", "/var", "/boot", "/efi", "/snap", "/usr", "/etc", "/mnt/wsl", "/mnt/wslg"};
    if (under(point, "/run/media")) return false;
    return std::any_of(system_trees.begin(), system_trees.end(), [&](std::string_view tree) { return under(point, tree); });
}

// A mount point in a hidden folder (an AppImage's under /tmp/.mount_..., a desktop's
// under ~/.cache) is a program's, not a drive.
bool hidden(std::string_view point) { return point.find("/.") != std::string_view::npos; }

}  // namespace

std::vector<std::string> mount_points(std::string_view mounts_text) {
    std::vector<std::string> result;
    while (!mounts_text.empty()) {
        const auto end = mounts_text.find('\n');
        const std::string_view line = mounts_text.substr(0, end);
        mounts_text.remove_prefix(end == std::string_view::npos ? mounts_text.size() : end + 1);
        const auto fields = fields_of(line);
        if (fields.size() < 3 || !holds_files(fields[2])) continue;
        std::string point = unescape(fields[1]);
        if (!point.starts_with('/') || point == "/" || in_system_tree(point) || hidden(point)) continue;
        if (std::find(result.begin(), result.end(), point) != result.end()) continue;
        result.push_back(std::move(point));
    }
    std::sort(result.begin(), result.end());
    result.insert(result.begin(), "/");
    return result;
}


std::string mount_table_text() {
    std::string text;
    const int fd = ::open("/proc/self/mounts", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        // Its size reads as 0: read until the end.
        char buffer[16384];
        for (;;) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            text.append(buffer, static_cast<std::size_t>(got));
        }
        ::close(fd);
    }
    return text;
}

}  // namespace platform::posix
