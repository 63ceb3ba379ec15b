// The working folder and text files.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include <strings.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "platform/iconv/codec.h"
#include "platform/beside.h"
#include "platform/platform.h"
#include "platform/posix/file_kind.h"
#include "platform/posix/names.h"

namespace platform {

namespace {

// Closes a descriptor on every path out.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Closes now and tells whether the last data reached the file system (NFS reports
    // a failed write only here).
    bool close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

bool write_all(int fd, std::string_view bytes) {
    const char* next = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, next, left);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;  // ENOSPC, EIO, EFBIG, ...
        next += written;
        left -= static_cast<std::size_t>(written);
    }
    return true;
}

// The folder part of a path, for the file written beside it.
std::string folder_of(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string base_of(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A write past the file-size limit (ulimit -f, as a quota sets it) would end the program
// by SIGXFSZ with the user's text in it. Caught by a handler that does nothing, write()
// gives EFBIG instead and the save is reported as failed; a caught signal, unlike an
// ignored one, is back to its default in the programs we launch.
void on_file_size_limit(int) {}

// Looked at on every save (one system call): a child process of ours, or a host that set
// the signal back, is covered too.
void keep_running_past_file_size_limit() {
    struct sigaction current{};
    if (::sigaction(SIGXFSZ, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) return;
    struct sigaction action{};
    action.sa_handler = on_file_size_limit;
    ::sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGXFSZ, &action, nullptr);
}

// Whether a link may be followed, as the kernel's fs.protected_symlinks would allow it
// (applied here whatever that setting says, since many machines turn it off): in a sticky
// folder that everyone may write to (/tmp), only a link of the saver's own or of the
// folder's owner. Another user's link there could send a save into any of our files.
bool may_follow(const struct stat& link, const std::string& folder) {
    struct stat info;
    if (::stat(folder.c_str(), &info) != 0) return false;
    const bool shared_sticky = (info.st_mode & S_ISVTX) && (info.st_mode & S_IWOTH);
    return !shared_sticky || link.st_uid == ::geteuid() || link.st_uid == info.st_uid;
}

// The file a path ends at, links followed; it need not exist (a link to a new file).
// Empty for a loop of links, or a link that may not be followed.
std::string resolve_links(std::string path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info;
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
        if (!may_follow(info, folder_of(path))) return {};
        std::string target(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : PATH_MAX) + 1, '\0');
        const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
        if (length < 0 || static_cast<std::size_t>(length) >= target.size()) return {};
        target.resize(static_cast<std::size_t>(length));
        path = target.starts_with('/') ? target : folder_of(path) + "/" + target;
    }
    return {};
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether `path` is still, itself and not through a link, the file `expected` was.
bool still_there(const std::string& path, const struct stat& expected) {
    struct stat now;
    return ::lstat(path.c_str(), &now) == 0 && S_ISREG(now.st_mode) && same_file(now, expected);
}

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

// Gives `copy` the owner, group, mode and extended attributes (the ACL with them) of
// `old`. False where one of them cannot be given: the copy would not be the same file.
bool give_the_old_files_identity(int copy, int old, const struct stat& info) {
    struct stat mine;
    if (::fstat(copy, &mine) != 0) return false;
    if ((mine.st_uid != info.st_uid || mine.st_gid != info.st_gid) &&
        ::fchown(copy, info.st_uid, info.st_gid) != 0)
        return false;
    if (::fchmod(copy, info.st_mode & 07777) != 0) return false;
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

// Writes `size` bytes at `at`; `done` tells how many reached the file, whatever happened.
bool pwrite_all(int fd, const char* bytes, std::size_t size, off_t at, std::size_t& done) {
    done = 0;
    while (done < size) {
        const ssize_t written = ::pwrite(fd, bytes + done, size - done, at + static_cast<off_t>(done));
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;  // ENOSPC, EDQUOT, EFBIG, EIO, ...
        done += static_cast<std::size_t>(written);
    }
    return true;
}

bool pread_all(int fd, char* bytes, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::pread(fd, bytes + done, size - done, static_cast<off_t>(done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

// The folder where the old bytes of a file written in place are kept until the save ends:
// the user's cache folder (XDG_CACHE_HOME, else ~/.cache), in "mavo". Empty when there is
// none that can be made ours alone.
std::string kept_copies_folder() {
    std::string cache;
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && xdg[0] == '/') {
        cache = xdg;
    } else if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
        cache = std::string(home) + "/.cache";
    } else {
        return {};
    }
    ::mkdir(cache.c_str(), 0700);  // already there, most often
    const std::string folder = cache + "/mavo";
    ::mkdir(folder.c_str(), 0700);
    struct stat info;
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) return {};
    return folder;
}

// A copy of the old bytes of the file at `path`, on disk, so that a kill part-way through
// an in-place save loses nothing; removed once the file is whole again.
class KeptCopy {
public:
    KeptCopy(const std::string& path, std::string_view old) {
        const std::string folder = kept_copies_folder();
        if (folder.empty()) return;
        static unsigned counter = 0;
        std::string name = folder + "/" + base_of(path).substr(0, 200) + "." + std::to_string(::getpid()) + "-" +
                           std::to_string(++counter) + ".old";
        Descriptor file(::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!file.valid()) return;
        const bool ok = write_all(file.get(), old) && ::fsync(file.get()) == 0;
        if (file.close() && ok) {
            path_ = std::move(name);
        } else {
            ::unlink(name.c_str());
        }
    }
    KeptCopy(const KeptCopy&) = delete;
    KeptCopy& operator=(const KeptCopy&) = delete;
    bool made() const { return !path_.empty(); }
    // The file is whole again (new or old): the copy is no longer needed.
    void remove() {
        if (!path_.empty()) ::unlink(path_.c_str());
        path_.clear();
    }

private:
    std::string path_;
};

// Writes over the file where it is: for a file that must stay the one file it is (other
// hard links to it, an owner the copy could not be given) or a folder that takes no new
// file. Before a byte of it changes, its old bytes are kept, in memory and in a copy in
// the user's cache folder. What the new text needs beyond the old end is written first;
// then the old bytes are written over. Any failure puts back the old bytes that were
// overwritten and the old length; a kill leaves the copy.
FileStatus write_in_place(const std::string& path, std::string_view bytes, const struct stat& expected) {
    // O_NOFOLLOW and the identity: the file checked is the file written. O_NONBLOCK: a
    // pipe that took its place meanwhile does not wait for a reader.
    Descriptor file(::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info;
    if (!file.valid() || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) || !same_file(info, expected))
        return FileStatus::cannot_write;
    const std::size_t old_size = static_cast<std::size_t>(info.st_size);
    std::string old(old_size, '\0');
    if (!pread_all(file.get(), old.data(), old_size)) return FileStatus::cannot_write;
    KeptCopy copy(path, old);
    if (!copy.made()) return FileStatus::cannot_write;

    std::size_t grown = 0, overwritten = 0;
    bool ok = bytes.size() <= old_size ||
              pwrite_all(file.get(), bytes.data() + old_size, bytes.size() - old_size, static_cast<off_t>(old_size), grown);
    ok = ok && pwrite_all(file.get(), bytes.data(), std::min(old_size, bytes.size()), 0, overwritten);
    ok = ok && ::ftruncate(file.get(), static_cast<off_t>(bytes.size())) == 0 && ::fsync(file.get()) == 0;
    if (ok && file.close()) {
        copy.remove();
        return FileStatus::ok;
    }
    if (!file.valid()) return FileStatus::cannot_write;  // closed: the copy holds the old bytes
    // Back as it was: the old bytes where new ones went, and the old length.
    std::size_t restored = 0;
    if (pwrite_all(file.get(), old.data(), overwritten, 0, restored) &&
        ::ftruncate(file.get(), static_cast<off_t>(old_size)) == 0 && ::fsync(file.get()) == 0)
        copy.remove();
    return FileStatus::cannot_write;
}

// A new file beside `path`, hidden (so a file list read meanwhile does not show it), its
// name cut so that it stays within the 255 bytes a name may have. Created with mode 0666
// less the umask, as any new file: no umask change, which another thread would see.
int create_beside(const std::string& path, std::string& temp) {
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp = folder_of(path) + "/." + base_of(path).substr(0, 200) + ".mavo-" + std::to_string(::getpid()) + "-" +
               std::to_string(++counter);
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// Writes a new file beside `path`, flushes it to the disk, renames it over the old one and
// flushes the folder: a failure part-way, or a crash of the machine, leaves the old file or
// the new one, never an empty or half one. `old` is the file found at `path` (nullptr: a new
// one); should another file have taken its place meanwhile, nothing is replaced.
// not_here: the folder takes no new file, or the new one could not be made the same as the
// old (its owner, group or attributes), so the old one is to be written in place.
Beside write_beside(const std::string& path, const struct stat* expected, std::string_view bytes) {
    Descriptor old(expected ? ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC) : -1);
    struct stat info;
    if (expected && (!old.valid() || ::fstat(old.get(), &info) != 0 || !same_file(info, *expected)))
        return Beside::failed;
    std::string temp;
    Descriptor file(create_beside(path, temp));
    if (!file.valid()) {
        // A folder we may not create files in: the old file can still be written over.
        return errno == EACCES || errno == EPERM || errno == EROFS ? Beside::not_here : Beside::failed;
    }
    if (expected && !give_the_old_files_identity(file.get(), old.get(), info)) {
        ::unlink(temp.c_str());
        return Beside::not_here;
    }
    bool ok = write_all(file.get(), bytes) && ::fsync(file.get()) == 0;
    ok = file.close() && ok;
    ok = ok && (!expected || still_there(path, *expected)) && ::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(temp.c_str());
        return Beside::failed;
    }
    // The rename itself on the disk. A file system that cannot flush a folder still did
    // the rename: the save stands.
    Descriptor folder(::open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.valid()) ::fsync(folder.get());
    return Beside::done;
}

}  // namespace

Text current_folder() {
    std::string buffer(PATH_MAX, '\0');
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE) return {};  // the folder was removed under us
        buffer.resize(buffer.size() * 2);
    }
    buffer.resize(std::char_traits<char>::length(buffer.c_str()));
    return posix::from_native_name(buffer);
}

bool set_current_folder(const Text& folder) {
    std::string path;
    if (folder.empty() || !posix::to_native_name(folder, path)) return false;
    return ::chdir(path.c_str()) == 0;  // a failed chdir leaves the folder as it was
}

FileKind file_kind(const Text& name) {
    std::string path;
    if (name.empty() || !posix::to_native_name(name, path)) return FileKind::missing;
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) return FileKind::missing;  // links followed
    return posix::kind_of(info.st_mode, base_of(path));
}

char16_t path_separator() { return u'/'; }

FileRead read_file(const Text& name, unsigned long long limit) {
    std::string path;
    if (!posix::to_native_name(name, path)) return {FileStatus::cannot_open, {}};
    // Text files are regular files: a folder, a device or a pipe is not opened as one
    // (O_NONBLOCK: opening a pipe would wait for a writer).
    Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat info;
    if (!file.valid() || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return {FileStatus::cannot_open, {}};
    if (static_cast<unsigned long long>(info.st_size) > limit) return {FileStatus::too_large, {}};

    // One byte more than its size, so the end is seen at once; a file that is growing (or
    // one in /proc, where sizes say 0) goes round again with more room.
    FileRead result;
    result.bytes = FileBytes(static_cast<std::size_t>(info.st_size) + 1);
    std::size_t size = 0;
    for (;;) {
        if (size == result.bytes.room_size()) {
            result.bytes.set_size(size);
            result.bytes.grow();
        }
        const ssize_t got = ::read(file.get(), result.bytes.room() + size, result.bytes.room_size() - size);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return {FileStatus::cannot_read, {}};
        if (got == 0) break;
        size += static_cast<std::size_t>(got);
        if (size > limit) return {FileStatus::too_large, {}};  // it grew past the limit
    }
    result.bytes.set_size(size);
    return result;
}

std::string default_charset() { return codec::locale_charset(); }

FileStatus replace_file(const Text& name, std::string_view bytes) {
    std::string path;
    if (!posix::to_native_name(name, path) || path.empty()) return FileStatus::cannot_write;
    keep_running_past_file_size_limit();
    // A link stays a link: the file it ends at is the one replaced, unless it is a link
    // another user planted where everyone may write.
    path = resolve_links(path);
    if (path.empty()) return FileStatus::cannot_write;
    struct stat old;
    const bool exists = ::lstat(path.c_str(), &old) == 0;
    if (exists) {
        // A folder, a device or a pipe is no text file (nor a link that took the
        // resolved file's place meanwhile).
        if (!S_ISREG(old.st_mode)) return FileStatus::cannot_write;
        // The rights are checked before anything is written: a read-only file stays
        // read-only even where its folder would let us replace it.
        if (::access(path.c_str(), W_OK) != 0) return FileStatus::cannot_write;
        // A file with other hard links stays one file, so every name sees the new text.
        if (old.st_nlink > 1) return write_in_place(path, bytes, old);
    }
    switch (write_beside(path, exists ? &old : nullptr, bytes)) {
        case Beside::done: return FileStatus::ok;
        case Beside::failed: return FileStatus::cannot_write;
        case Beside::not_here: break;
    }
    // A new file in a folder that takes none cannot be made at all.
    return exists ? write_in_place(path, bytes, old) : FileStatus::cannot_write;
}

}  // namespace platform
