// The working folder, files, and the steps a save is made of (core/save.cpp has the plan).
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

#include "platform/platform.h"
#include "platform/posix/failure.h"
#include "platform/posix/file_kind.h"
#include "platform/posix/mounts.h"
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

int fd_of(const OpenFile& file) { return static_cast<int>(file.handle()); }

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

// Where a save of `path` writes: its folder, held open, and the full path of the file.
struct Place {
    OpenFile folder;
    std::string path;
};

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
    OpenFile folder(::open(absolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    std::vector<std::string> parts;
    push_parts(name, parts);
    for (int links = 0; folder.is_open() && !parts.empty();) {
        const std::string part = std::move(parts.back());
        parts.pop_back();
        struct stat info;
        if (part == ".." || ::fstatat(fd_of(folder), part.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISLNK(info.st_mode)) {
            if (parts.empty() && part != "..") return Place{std::move(folder), path + "/" + part};  // the file, or a new one
            folder = OpenFile(::openat(fd_of(folder), part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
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
            folder = OpenFile(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
            path.clear();
        }
        push_parts(target, parts);
    }
    return std::nullopt;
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

bool same_identity(const struct stat& info, const SaveTarget& target) {
    return static_cast<std::uint64_t>(info.st_dev) == target.identity[0] &&
           static_cast<std::uint64_t>(info.st_ino) == target.identity[1];
}

std::string native(const Text& name) {
    std::string path;
    return posix::to_native_name(name, path) ? path : std::string();
}

// The target's name in its folder, as the steps after save_target open it.
std::string name_in_folder(const SaveTarget& target) { return base_of(native(target.path)); }

// A temp's record: the folder it is in (AT_FDCWD, or a descriptor of the record's own)
// and its name there, kept before the file is made so that removing it needs no memory.
struct TempName {
    explicit TempName(std::string name) : name(std::move(name)) {}
    TempName(const TempName&) = delete;
    TempName& operator=(const TempName&) = delete;
    ~TempName() {
        if (folder >= 0) ::close(folder);
    }
    int folder = AT_FDCWD;
    const std::string name;
};

// Makes `name` in `folder` with `mode`, as a file only we have open, for `temp`.
bool create_temp(std::unique_ptr<TempName> record, int mode, TempFile& temp) {
    const int fd =
        ::openat(record->folder, record->name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) {
        const int error = errno;  // for the caller, past the record's close
        record.reset();
        errno = error;
        return false;
    }
    discard(temp);
    temp.file = OpenFile(fd);
    temp.record = reinterpret_cast<std::intptr_t>(record.release());
    return true;
}

}  // namespace

// ---- The steps of a save

bool close_file(OpenFile& file) {
    if (!file.is_open()) return true;
    if (::close(static_cast<int>(file.release())) == 0) return true;
    posix::failed_with(errno);
    return false;
}

std::optional<SaveTarget> save_target(const Text& name) {
    std::string path;
    if (!posix::to_native_name(name, path) || path.empty()) {
        posix::failed_with(name.empty() ? ENOENT : EILSEQ);
        return std::nullopt;
    }
    keep_running_past_file_size_limit();
    // A link stays a link: the file it ends at is the one written, unless a link on the
    // way is one another user planted where everyone may write.
    if (path.ends_with('/')) {
        posix::failed_because(Reason::folder);  // a folder's name
        return std::nullopt;
    }
    std::optional<Place> place = resolve_links(path);
    if (!place) {
        posix::failed_with(errno);  // a missing folder, a loop, a link we may not follow
        return std::nullopt;
    }
    SaveTarget target;
    target.path = posix::from_native_name(place->path);
    target.folder = std::move(place->folder);
    const std::string file_name = base_of(place->path);
    struct stat info;
    if (::fstatat(fd_of(target.folder), file_name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return target;  // a new file
    // A folder, a device or a pipe is no text file (nor a link that took the resolved
    // file's place meanwhile). The rights are checked before anything is written: a
    // read-only file stays read-only even where its folder would let us replace it.
    if (!S_ISREG(info.st_mode)) {
        posix::failed_because(S_ISDIR(info.st_mode) ? Reason::folder : Reason::device);
        return std::nullopt;
    }
    if (::faccessat(fd_of(target.folder), file_name.c_str(), W_OK, 0) != 0) {
        // The user's own file without its write right is what the user made read-only.
        if (errno == EACCES && info.st_uid == ::geteuid() && !(info.st_mode & S_IWUSR))
            posix::failed_because(Reason::read_only);
        else
            posix::failed_with(errno);
        return std::nullopt;
    }
    target.exists = true;
    target.links = static_cast<std::uint64_t>(info.st_nlink);
    // Only root can give a file it makes another owner.
    target.other_owner = info.st_uid != ::geteuid() && ::geteuid() != 0;
    target.identity[0] = static_cast<std::uint64_t>(info.st_dev);
    target.identity[1] = static_cast<std::uint64_t>(info.st_ino);
    return target;
}

void discard(TempFile& temp) noexcept {
    close_file(temp.file);
    auto* record = reinterpret_cast<TempName*>(temp.record);
    if (record && !temp.keep) ::unlinkat(record->folder, record->name.c_str(), 0);
    delete record;
    temp.record = 0;
}

Made create_beside(const SaveTarget& target, bool private_to_creator, TempFile& temp) {
    const std::string target_name = name_in_folder(target);
    // Hidden (a dot name, so a file list read meanwhile does not show it), its name cut so
    // that it stays within the 255 bytes a name may have. A new file's temp has the mode
    // any new file gets (0666 less the umask, which is not changed: another thread would
    // see it). Its name is kept before the file is made, so that removing it needs no
    // memory.
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto record = std::make_unique<TempName>("." + target_name.substr(0, 200) + ".mavo-" +
                                                 std::to_string(::getpid()) + "-" + std::to_string(++counter));
        record->folder = ::fcntl(fd_of(target.folder), F_DUPFD_CLOEXEC, 0);
        if (record->folder < 0) {
            posix::failed_with(errno);
            return Made::failed;
        }
        if (create_temp(std::move(record), private_to_creator ? 0600 : 0666, temp)) return Made::made;
        const int error = errno;
        if (error == EEXIST) continue;
        posix::failed_with(error);
        // A folder we may not create files in: the old file can still be written over.
        return error == EACCES || error == EPERM || error == EROFS ? Made::folder_takes_none : Made::failed;
    }
    posix::failed_with(EEXIST);
    return Made::failed;
}

bool write_at(OpenFile& file, std::uint64_t offset, std::string_view bytes, std::size_t* written) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t now =
            ::pwrite(fd_of(file), bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
        if (now < 0 && errno == EINTR) continue;
        if (now <= 0) {  // ENOSPC, EDQUOT, EFBIG, EIO, ...
            posix::failed_with(now < 0 ? errno : ENOSPC);
            break;
        }
        done += static_cast<std::size_t>(now);
    }
    if (written) *written = done;
    return done == bytes.size();
}

namespace {

// True, or false with the failure recorded from errno.
bool succeeded(int result) {
    if (result == 0) return true;
    posix::failed_with(errno);
    return false;
}

}  // namespace

bool flush_file(OpenFile& file) { return succeeded(::fsync(fd_of(file))); }

bool set_file_length(OpenFile& file, std::uint64_t length) {
    return succeeded(::ftruncate(fd_of(file), static_cast<off_t>(length)));
}

std::optional<std::string> read_whole(OpenFile& file) {
    struct stat info;
    if (!succeeded(::fstat(fd_of(file), &info))) return std::nullopt;
    std::string bytes(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got = ::pread(fd_of(file), bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            posix::failed_with(errno);
            return std::nullopt;
        }
        if (got == 0) break;  // shorter than it said: what is there is the file
        done += static_cast<std::size_t>(got);
    }
    bytes.resize(done);
    return bytes;
}

bool give_identity(OpenFile& file, const SaveTarget& target) {
    Descriptor old(
        ::openat(fd_of(target.folder), name_in_folder(target).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info;
    if (old.valid() && ::fstat(old.get(), &info) == 0 && same_identity(info, target) &&
        give_the_old_files_identity(fd_of(file), old.get(), info))
        return true;
    posix::failed_with(errno);
    return false;
}

Placed put_in_place(TempFile& temp, const SaveTarget& target) {
    const std::string name = name_in_folder(target);
    const int folder = fd_of(target.folder);
    // The file checked is the file replaced: should another have taken its place
    // meanwhile, nothing is.
    struct stat now;
    if (target.exists && (::fstatat(folder, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(now.st_mode) ||
                          !same_identity(now, target))) {
        posix::failed_because(Reason::in_use);  // another program put something else there
        return Placed::failed;
    }
    const auto* record = reinterpret_cast<const TempName*>(temp.record);
    if (!record || ::renameat(record->folder, record->name.c_str(), folder, name.c_str()) != 0) {
        posix::failed_with(record ? errno : ENOENT);
        return Placed::failed;
    }
    temp.keep = true;  // it is the file now
    return Placed::done;
}

void flush_folder(const SaveTarget& target) {
    // A file system that cannot flush a folder still did the rename: the save stands.
    Descriptor folder(::openat(fd_of(target.folder), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.valid()) ::fsync(folder.get());
}

OpenFile open_in_place(const SaveTarget& target) {
    // O_NOFOLLOW and the identity: the file checked is the file written. O_NONBLOCK: a
    // pipe that took its place meanwhile does not wait for a reader.
    OpenFile file(
        ::openat(fd_of(target.folder), name_in_folder(target).c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file.is_open()) {
        posix::failed_with(errno);
        return {};
    }
    struct stat info;
    if (!succeeded(::fstat(fd_of(file), &info))) return {};
    if (!S_ISREG(info.st_mode) || !same_identity(info, target)) {
        posix::failed_because(Reason::in_use);  // another program put something else there
        return {};
    }
    return file;
}

Text kept_copies_folder(Text* wanted) {
    // The user's cache folder (XDG_CACHE_HOME, else ~/.cache), in "mavo".
    std::string cache;
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && xdg[0] == '/') {
        cache = xdg;
    } else if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
        cache = std::string(home) + "/.cache";
    } else {
        if (wanted) wanted->clear();
        posix::failed_with(ENOENT);
        return {};
    }
    const std::string folder = cache + "/mavo";
    if (wanted) *wanted = posix::from_native_name(folder);
    // Both there already, most often. Why one could not be made tells more than that the
    // folder is not there afterwards: the cache's own failure first (the folder in it then
    // fails as missing).
    int not_made = 0;
    if (::mkdir(cache.c_str(), 0700) != 0 && errno != EEXIST) not_made = errno;
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST && not_made == 0) not_made = errno;
    struct stat info;
    if (::lstat(folder.c_str(), &info) != 0) {
        posix::failed_with(not_made != 0 ? not_made : errno);
        return {};
    }
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
        posix::failed_because(Reason::no_access);  // not the user's own folder
        return {};
    }
    return posix::from_native_name(folder);
}

bool create_private(const Text& path, TempFile& file) {
    if (create_temp(std::make_unique<TempName>(native(path)), 0600, file)) return true;
    posix::failed_with(errno);
    return false;
}

// ---- The working folder and files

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
    if (folder.empty() || !posix::to_native_name(folder, path)) {
        posix::failed_with(folder.empty() ? ENOENT : EILSEQ);
        return false;
    }
    // Within the drive list's limit: a folder on a mount that stopped answering must not
    // hold the window (ETIMEDOUT). A failure leaves the folder as it was.
    return succeeded(posix::enter_folder(path) ? 0 : -1);
}

FileKind file_kind(const Text& name) {
    std::string path;
    if (name.empty() || !posix::to_native_name(name, path)) return FileKind::missing;
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) return FileKind::missing;  // links followed
    return posix::kind_of(info.st_mode, base_of(path));
}

char16_t path_separator() { return u'/'; }

namespace {

FileRead read_failed(FileStatus status, Failure why) { return {status, why, {}}; }
FileRead read_failed(FileStatus status, int error) { return read_failed(status, {posix::reason_of(error), error}); }

}  // namespace

FileRead read_file(const Text& name, unsigned long long limit) {
    std::string path;
    if (name.empty()) return read_failed(FileStatus::cannot_open, ENOENT);
    if (!posix::to_native_name(name, path)) return read_failed(FileStatus::cannot_open, EILSEQ);
    // Text files are regular files: a folder, a device or a pipe is not opened as one
    // (O_NONBLOCK: opening a pipe would wait for a writer).
    Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat info;
    if (!file.valid() || ::fstat(file.get(), &info) != 0) return read_failed(FileStatus::cannot_open, errno);
    if (!S_ISREG(info.st_mode))
        return read_failed(FileStatus::cannot_open, {S_ISDIR(info.st_mode) ? Reason::folder : Reason::device, 0});
    if (static_cast<unsigned long long>(info.st_size) > limit) return read_failed(FileStatus::too_large, EFBIG);

    // One byte more than its size, so the end is seen at once; a file that is growing (or
    // one in /proc, where sizes say 0) goes round again with more room.
    FileRead result;
    result.bytes = text::FileBytes(static_cast<std::size_t>(info.st_size) + 1);
    std::size_t size = 0;
    for (;;) {
        if (size == result.bytes.room_size()) {
            result.bytes.set_size(size);
            result.bytes.grow();
        }
        const ssize_t got = ::read(file.get(), result.bytes.room() + size, result.bytes.room_size() - size);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return read_failed(FileStatus::cannot_read, errno);
        if (got == 0) break;
        size += static_cast<std::size_t>(got);
        if (size > limit) return read_failed(FileStatus::too_large, EFBIG);  // it grew past the limit
    }
    result.bytes.set_size(size);
    return result;
}

}  // namespace platform
