// The steps a save is made of (core/save.cpp has the plan): where it writes, its links
// followed; a temp no one can guess; the identity, the write, the flush, the rename.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <climits>
#include <sys/stat.h>
#include <vector>

#include "platform/posix/backend.h"

namespace platform::posix {

namespace {

// Where a save of `path` writes: its folder, held open, and the full path of the file.
struct Place {
    File folder;
    std::string path;
};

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

// `count` letters and digits (lower case: a name that differs only in case is the same
// name on some file systems), each of 5 random bits; nothing, with errno, when the
// system's random source cannot be read.
std::optional<std::string> random_letters(std::size_t count) {
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyz234567";
    std::string bytes(count, '\0');
    // getentropy gives at most 256 bytes a call, from the kernel's random source.
    for (std::size_t done = 0; done < count; done += 256) {
        const std::size_t part = count - done < 256 ? count - done : 256;
        if (::getentropy(bytes.data() + done, part) != 0) return std::nullopt;
    }
    for (char& c : bytes) c = letters[static_cast<unsigned char>(c) % 32];
    return bytes;
}

}  // namespace

}  // namespace platform::posix

namespace platform {

using posix::base_of;
using posix::fd_of;
using posix::file_of;
using posix::Descriptor;
using posix::Place;
using posix::resolve_links;

namespace {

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

// Gives `copy` the owner, group, mode and extended attributes (the ACL with them) of
// `old`. False where one of them cannot be given: the copy would not be the same file.
bool give_the_old_files_identity(int copy, int old, const struct stat& info) {
    struct stat mine;
    if (::fstat(copy, &mine) != 0) return false;
    if ((mine.st_uid != info.st_uid || mine.st_gid != info.st_gid) &&
        ::fchown(copy, info.st_uid, info.st_gid) != 0)
        return false;
    if (::fchmod(copy, info.st_mode & 07777) != 0) return false;
    return posix::copy_extended_attributes(copy, old);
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

// Makes `name` in `folder` with `mode`, as a file only we have open, for `temp`.
bool create_temp(std::unique_ptr<TempName> name, int mode, OpenTemp& temp) {
    // Its holder is made first: once the file is there, nothing may fail before its name
    // is held, or it would be left behind.
    auto file = std::make_unique<OpenFile>(OpenFile{-1});
    const int fd =
        ::openat(name->folder, name->name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) {
        const int error = errno;  // for the caller, past the name's close
        name.reset();
        errno = error;
        return false;
    }
    temp.name.reset(name.release());
    file->fd = fd;
    temp.file.reset(file.release());
    return true;
}

}  // namespace

bool close_file(OpenFile* file) noexcept {
    if (!file) return true;
    const int fd = file->fd;
    delete file;
    if (::close(fd) == 0) return true;
    posix::failed_with(errno);
    return false;
}

void remove_temp(TempName* name, bool keep) noexcept {
    if (name && !keep) {
        const int error = errno;  // why a step failed is asked after this
        ::unlinkat(name->folder, name->name.c_str(), 0);
        errno = error;
    }
    delete name;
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

Made create_beside(const SaveTarget& target, bool private_to_creator, OpenTemp& temp) {
    const std::string target_name = name_in_folder(target);
    // Hidden (a dot name, so a file list read meanwhile does not show it), its name cut so
    // that it stays within the 255 bytes a name may have, and drawn from the system's
    // random source: another user of a shared folder can neither guess it nor fill the
    // names ahead of it. A new file's temp has the mode any new file gets (0666 less the
    // umask, which is not changed: another thread would see it). Its name is kept before
    // the file is made, so that removing it needs no memory.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::optional<std::string> random = posix::random_letters(16);
        if (!random) {
            posix::failed_with(errno);
            return Made::failed;
        }
        auto name = std::make_unique<TempName>("." + target_name.substr(0, 200) + ".mavo-" + *random);
        name->folder = ::fcntl(fd_of(target.folder), F_DUPFD_CLOEXEC, 0);
        if (name->folder < 0) {
            posix::failed_with(errno);
            return Made::failed;
        }
        if (create_temp(std::move(name), private_to_creator ? 0600 : 0666, temp)) return Made::made;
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

bool give_identity(OpenTemp& temp, const SaveTarget& target) {
    Descriptor old(
        ::openat(fd_of(target.folder), name_in_folder(target).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info;
    if (old.valid() && ::fstat(old.get(), &info) == 0 && same_identity(info, target) &&
        give_the_old_files_identity(fd_of(temp.file), old.get(), info))
        return true;
    posix::failed_with(errno);
    return false;
}

Placed put_in_place(ClosedTemp& temp, const SaveTarget& target) {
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
    const TempName* made = temp.name();
    if (!made || ::renameat(made->folder, made->name.c_str(), folder, name.c_str()) != 0) {
        posix::failed_with(made ? errno : ENOENT);
        return Placed::failed;
    }
    temp.keep();  // it is the file now
    return Placed::done;
}

void flush_folder(const SaveTarget& target) {
    // A file system that cannot flush a folder still did the rename: the save stands.
    Descriptor folder(::openat(fd_of(target.folder), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.valid()) ::fsync(folder.get());
}

File open_in_place(const SaveTarget& target) {
    // O_NOFOLLOW and the identity: the file checked is the file written. O_NONBLOCK: a
    // pipe that took its place meanwhile does not wait for a reader.
    File file = file_of(
        ::openat(fd_of(target.folder), name_in_folder(target).c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file) {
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

bool create_private(const Text& path, OpenTemp& temp) {
    if (create_temp(std::make_unique<TempName>(native(path)), 0600, temp)) return true;
    posix::failed_with(errno);
    return false;
}

}  // namespace platform
