// The drive list's mount points, and a look at a folder with a time limit.
#include "platform/posix/mounts.h"
#include "platform/posix/file_kind.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <condition_variable>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <dirent.h>
#include <pwd.h>
#include <unistd.h>

namespace platform::posix {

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

std::vector<std::string> drives(std::string_view mounts_text, std::string_view home) {
    std::vector<std::string> result = mount_points(mounts_text);
    if (!home.starts_with('/') || home == "/") return result;
    std::string folder(home);
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    std::erase(result, folder);
    result.insert(result.begin() + 1, folder);
    return result;
}

namespace {

// This process's /proc/self/mounts; empty when it cannot be read.
std::string mount_points_text() {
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

}  // namespace

std::vector<std::string> mount_points() { return mount_points(mount_points_text()); }

std::vector<std::string> drives() {
    std::string home;
    if (const char* set = std::getenv("HOME"); set && *set == '/') {
        home = set;
    } else if (const passwd* user = ::getpwuid(::getuid()); user && user->pw_dir) {
        home = user->pw_dir;
    }
    return drives(mount_points_text(), home);
}

std::size_t drive_of(const std::vector<std::string>& drives, std::string_view folder) {
    std::size_t best = 0;
    for (std::size_t i = 0; i < drives.size(); ++i) {
        if (under(folder, drives[i]) && drives[i].size() > drives[best].size()) best = i;
    }
    return best;
}

namespace {

// A question about one path, asked in a thread of its own, that may never come back (a
// network or FUSE mount that stopped answering). While it is out, asking about the same
// path again waits on it instead of sending another thread: however often a stalled folder
// is looked at, listed or entered, one thread waits on it. Each kind of question keeps its
// own register, keyed by the path.
template <class Answer>
struct Errand {
    std::mutex mutex;
    std::condition_variable came;
    bool done = false;
    Answer answer{};
    std::chrono::steady_clock::time_point sent = std::chrono::steady_clock::now();
};

template <class Answer>
struct Register {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<Errand<Answer>>> out;
};

// The errand about `path`: the one still out, or a new one that runs `ask` (given the
// errand, to fill in its answer under its mutex and mark it done). Nothing when no thread
// can be had.
template <class Answer, class Ask>
std::shared_ptr<Errand<Answer>> errand_about(Register<Answer>& register_, const std::string& path, Ask ask) {
    const std::lock_guard lock(register_.mutex);
    if (const auto found = register_.out.find(path); found != register_.out.end()) return found->second;
    auto errand = std::make_shared<Errand<Answer>>();
    try {
        std::thread([&register_, errand, path, ask] {
            ask(*errand);
            const std::lock_guard lock(register_.mutex);  // never destroyed
            register_.out.erase(path);
        }).detach();
    } catch (const std::system_error&) {
        return nullptr;
    }
    register_.out.emplace(path, errand);
    return errand;
}

// Until when to wait on `errand`: `wait` from when it was sent, so that a path already
// known not to answer costs no second wait.
template <class Answer>
std::chrono::steady_clock::time_point deadline_of(const Errand<Answer>& errand, std::chrono::milliseconds wait) {
    return errand.sent + wait;
}

}  // namespace

Look look_at_folder(const std::string& path, std::chrono::milliseconds wait) {
    static auto& looks = *new Register<Look>;  // never destroyed: a stuck thread may outlive main
    const auto errand = errand_about(looks, path, [path](Errand<Look>& errand) {
        struct stat info;
        const bool readable =
            ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && ::access(path.c_str(), R_OK | X_OK) == 0;
        const std::lock_guard lock(errand.mutex);
        errand.answer = readable ? Look::readable_folder : Look::not_readable;
        errand.done = true;
        errand.came.notify_all();
    });
    if (!errand) return Look::not_readable;  // no thread to be had: no look either
    std::unique_lock lock(errand->mutex);
    if (!errand->came.wait_until(lock, deadline_of(*errand, wait), [&] { return errand->done; })) return Look::no_answer;
    return errand->answer;
}

namespace {

// A folder opened to be entered: its descriptor (O_PATH, which asks for no right to read
// it, as entering asks for none), closed when the last of the thread and those waiting on it lets it go.
struct Opened {
    int fd = -1;
    int error = 0;
    Opened() = default;
    Opened(const Opened&) = delete;
    Opened& operator=(const Opened&) = delete;
    ~Opened() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

bool enter_folder(const std::string& path, std::chrono::milliseconds wait) {
    static auto& openings = *new Register<Opened>;  // never destroyed: a stuck thread may outlive main
    const auto errand = errand_about(openings, path, [path](Errand<Opened>& errand) {
        // Opened, and asked whether we may enter it, here: both may wait on the folder's
        // server. The entering itself then finds the answers fresh.
        int fd = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        struct stat info;
        if (fd >= 0 && (::fstat(fd, &info) != 0 || ::faccessat(fd, ".", X_OK, 0) != 0)) {
            const int error = errno;
            ::close(fd);
            fd = -1;
            errno = error;
        }
        const int error = errno;
        const std::lock_guard lock(errand.mutex);
        errand.answer.fd = fd;
        errand.answer.error = fd < 0 ? error : 0;
        errand.done = true;
        errand.came.notify_all();
    });
    if (!errand) {
        errno = EAGAIN;
        return false;
    }
    std::unique_lock lock(errand->mutex);
    if (!errand->came.wait_until(lock, deadline_of(*errand, wait), [&] { return errand->done; })) {
        errno = ETIMEDOUT;
        return false;
    }
    if (errand->answer.fd < 0) {
        errno = errand->answer.error;
        return false;
    }
    // The folder answered a moment ago; entering an open folder looks up no name.
    return ::fchdir(errand->answer.fd) == 0;
}

namespace {

// A folder's listing as far as it has come: the names first, then the kind of each link
// (or entry of no given type) as it is looked at.
struct Listing {
    bool listed = false, readable = false;
    int error = 0;  // opendir's, when it was not readable
    std::vector<FolderEntry> entries;
    std::vector<bool> known;  // entries whose kind has been found
};

}  // namespace

std::optional<std::vector<FolderEntry>> read_folder(const std::string& path, std::chrono::milliseconds wait) {
    static auto& listings = *new Register<Listing>;  // never destroyed: a stuck thread may outlive main
    const auto errand = errand_about(listings, path, [path](Errand<Listing>& errand) {
        DIR* dir = ::opendir(path.c_str());
        const int error = dir ? 0 : errno;
        std::vector<FolderEntry> entries;
        std::vector<bool> known;
        if (dir) {
            while (const dirent* entry = ::readdir(dir)) {
                // The entry's own type where the file system gives it: a mount point below
                // is then not looked at.
                const mode_t mode = entry->d_type == DT_DIR ? S_IFDIR : entry->d_type == DT_REG ? S_IFREG : 0;
                const bool look = entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN;
                entries.push_back({entry->d_name, look ? FileKind::missing : kind_of(mode, entry->d_name)});
                known.push_back(!look);
            }
            // Closed before any link is followed: a look that hangs holds no descriptor.
            ::closedir(dir);
        }
        {
            const std::lock_guard lock(errand.mutex);
            errand.answer = {true, dir != nullptr, error, entries, known};
            errand.came.notify_all();
        }
        for (std::size_t i = 0; dir && i < entries.size(); ++i) {
            if (known[i]) continue;
            struct stat info;  // links followed
            const std::string entry_path = path + "/" + entries[i].name;
            const FileKind kind =
                ::stat(entry_path.c_str(), &info) == 0 ? kind_of(info.st_mode, entries[i].name) : FileKind::missing;
            const std::lock_guard lock(errand.mutex);
            errand.answer.entries[i].kind = kind;
            errand.answer.known[i] = true;
        }
        const std::lock_guard lock(errand.mutex);
        errand.done = true;
        errand.came.notify_all();
    });
    if (!errand) return std::nullopt;  // no thread to be had: no reading either
    const auto deadline = deadline_of(*errand, wait);
    std::unique_lock lock(errand->mutex);
    const Listing& listing = errand->answer;
    if (!errand->came.wait_until(lock, deadline, [&] { return listing.listed; })) {
        errno = ETIMEDOUT;
        return std::nullopt;
    }
    if (!listing.readable) {
        errno = listing.error;
        return std::nullopt;
    }
    errand->came.wait_until(lock, deadline, [&] { return errand->done; });
    std::vector<FolderEntry> entries;
    for (std::size_t i = 0; i < listing.entries.size(); ++i)
        if (listing.known[i]) entries.push_back(listing.entries[i]);
    return entries;
}

}  // namespace platform::posix
