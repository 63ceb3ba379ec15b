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

mode_t new_file_mode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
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

// The file a path ends at, links followed; it need not exist (a link to a new file).
// Empty for a loop of links.
std::string resolve_links(std::string path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info;
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
        std::string target(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : PATH_MAX) + 1, '\0');
        const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
        if (length < 0 || static_cast<std::size_t>(length) >= target.size()) return {};
        target.resize(static_cast<std::size_t>(length));
        path = target.starts_with('/') ? target : folder_of(path) + "/" + target;
    }
    return {};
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

bool pwrite_all(int fd, const char* bytes, std::size_t size, off_t at) {
    while (size > 0) {
        const ssize_t written = ::pwrite(fd, bytes, size, at);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;  // ENOSPC, EDQUOT, EFBIG, EIO, ...
        bytes += written;
        size -= static_cast<std::size_t>(written);
        at += written;
    }
    return true;
}

// Writes over the file where it is: for a file that must stay the one file it is (other
// hard links to it, an owner the copy could not be given) or a folder that takes no new
// file. Nothing is cut first: what the new text needs beyond the old end is written
// first, past that end; only once it is on disk are the old bytes written over, which
// takes no new room. So a full disk, a quota or the file-size limit is met while the old
// text is still whole, and the file is cut back to its old length.
FileStatus write_in_place(const std::string& path, std::string_view bytes) {
    // O_NONBLOCK: a pipe that took the file's place meanwhile does not wait for a reader.
    Descriptor file(::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat info;
    if (!file.valid() || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return FileStatus::cannot_write;
    const std::size_t old_size = static_cast<std::size_t>(info.st_size);
    if (bytes.size() > old_size &&
        !pwrite_all(file.get(), bytes.data() + old_size, bytes.size() - old_size,
                    static_cast<off_t>(old_size))) {
        if (::ftruncate(file.get(), static_cast<off_t>(old_size)) != 0) {
            // The old text is whole either way; only its tail of new bytes stays.
        }
        return FileStatus::cannot_write;
    }
    const bool written =
        pwrite_all(file.get(), bytes.data(), std::min(old_size, bytes.size()), 0) &&
        ::ftruncate(file.get(), static_cast<off_t>(bytes.size())) == 0;
    return file.close() && written ? FileStatus::ok : FileStatus::cannot_write;
}

// Writes a new file beside `path` and renames it over the old one: a failure part-way
// leaves the old file whole. No fsync: a save must stay as fast as the conversion, and
// the rename already gives all or nothing against the write errors we can see; only a
// crash of the whole machine right after the save could lose the new content.
// not_here: the folder takes no new file, or the new one could not be made the same as
// the old (its owner, group or attributes), so the old one is to be written in place.
Beside write_beside(const std::string& path, bool exists, std::string_view bytes) {
    Descriptor old(exists ? ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1);
    struct stat info;
    if (exists && (!old.valid() || ::fstat(old.get(), &info) != 0)) return Beside::not_here;
    // Hidden, so a file list read meanwhile does not show it; a long name is cut, so the
    // temporary one stays within the 255 bytes a name may have.
    std::string temp = folder_of(path) + "/." + base_of(path).substr(0, 200) + ".mavo-XXXXXX";
    Descriptor file(::mkostemp(temp.data(), O_CLOEXEC));
    if (!file.valid()) {
        // A folder we may not create files in: the old file can still be written over.
        return errno == EACCES || errno == EPERM || errno == EROFS ? Beside::not_here
                                                                    : Beside::failed;
    }
    if (exists ? !give_the_old_files_identity(file.get(), old.get(), info)
               : ::fchmod(file.get(), new_file_mode()) != 0) {
        ::unlink(temp.c_str());
        return exists ? Beside::not_here : Beside::failed;
    }
    bool ok = write_all(file.get(), bytes);
    ok = file.close() && ok;
    ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(temp.c_str());
        return Beside::failed;
    }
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
    // A link stays a link: the file it ends at is the one replaced.
    path = resolve_links(path);
    if (path.empty()) return FileStatus::cannot_write;
    struct stat old;
    const bool exists = ::stat(path.c_str(), &old) == 0;
    if (exists) {
        // A folder, a device or a pipe is no text file.
        if (!S_ISREG(old.st_mode)) return FileStatus::cannot_write;
        // The rights are checked before anything is written: a read-only file stays
        // read-only even where its folder would let us replace it.
        if (::access(path.c_str(), W_OK) != 0) return FileStatus::cannot_write;
        // A file with other hard links stays one file, so every name sees the new text.
        if (old.st_nlink > 1) return write_in_place(path, bytes);
    }
    switch (write_beside(path, exists, bytes)) {
        case Beside::done: return FileStatus::ok;
        case Beside::failed: return FileStatus::cannot_write;
        case Beside::not_here: break;
    }
    // A new file in a folder that takes none cannot be made at all.
    return exists ? write_in_place(path, bytes) : FileStatus::cannot_write;
}

}  // namespace platform
