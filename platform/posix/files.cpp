// The working folder and text files.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/iconv/codec.h"
#include "platform/platform.h"
#include "platform/posix/names.h"
#include "platform/posix/posix_testing.h"

namespace platform {

namespace {

std::string file_charset_override;

// Asked each time: cheap next to a file, and a locale set after start-up is followed.
std::string file_charset() {
    return file_charset_override.empty() ? codec::locale_charset() : file_charset_override;
}

bool is_utf8(const std::string& charset) {
    return strcasecmp(charset.c_str(), "UTF-8") == 0 || strcasecmp(charset.c_str(), "UTF8") == 0;
}

// In a UTF-8 locale a file that is not UTF-8 is most likely Shift_JIS, what this program's
// users write: read it as code page 932, and write it back so.
std::string charset_of(std::string_view bytes) {
    std::string charset = file_charset();
    if (is_utf8(charset) && !codec::is_valid_utf8(bytes)) return "CP932";
    return charset;
}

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

bool write_all(int fd, const std::string& bytes) {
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

// Overwrites from the start and then cuts the file to the new length: blocks the old
// content already holds are reused, so a shorter or equal text cannot run out of space.
FileStatus write_in_place(const std::string& path, const std::string& bytes) {
    // Opening without O_TRUNC first: a file we may not write is left whole.
    // O_NONBLOCK: a link to a pipe fails here instead of waiting for a reader.
    Descriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666));
    struct stat info;
    if (!file.valid() || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return FileStatus::cannot_write;
    const bool written = write_all(file.get(), bytes) &&
                         ::ftruncate(file.get(), static_cast<off_t>(bytes.size())) == 0;
    return file.close() && written ? FileStatus::ok : FileStatus::cannot_write;
}

enum class Beside { done, failed, not_here };

// Writes a new file beside `path` and renames it over the old one: a failure part-way
// leaves the old file whole. No fsync: a save must stay as fast as the conversion, and
// the rename already gives all or nothing against the write errors we can see; only a
// crash of the whole machine right after the save could lose the new content.
Beside write_beside(const std::string& path, const struct stat* old, const std::string& bytes) {
    // Hidden, so a file list read meanwhile does not show it; a long name is cut, so the
    // temporary one stays within the 255 bytes a name may have.
    std::string temp = folder_of(path) + "/." + base_of(path).substr(0, 200) + ".mavo-XXXXXX";
    Descriptor file(::mkostemp(temp.data(), O_CLOEXEC));
    if (!file.valid()) {
        // A folder we may not create files in: the old file can still be written over.
        return errno == EACCES || errno == EPERM || errno == EROFS ? Beside::not_here
                                                                    : Beside::failed;
    }
    bool ok = true;
    if (old) {
        // Keep the owner where we may (root saving another user's file); keep the mode.
        if (::fchown(file.get(), old->st_uid, old->st_gid) != 0) {
            // Not ours to give away: the file stays ours, as it would be when created.
        }
        ok = ::fchmod(file.get(), old->st_mode & 07777) == 0;
    } else {
        ok = ::fchmod(file.get(), new_file_mode()) == 0;
    }
    ok = ok && write_all(file.get(), bytes);
    ok = file.close() && ok;
    ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(temp.c_str());
        return Beside::failed;
    }
    return Beside::done;
}

}  // namespace

namespace posix_testing {

void set_file_charset(std::string charset) { file_charset_override = std::move(charset); }

}  // namespace posix_testing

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

bool is_ordinary_file(const Text& name) {
    std::string path;
    if (name.empty() || !posix::to_native_name(name, path)) return false;
    if (base_of(path).starts_with('.')) return false;  // hidden, by the POSIX custom
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);  // links followed
}

char16_t path_separator() { return u'/'; }

ReadResult read_text_file(const Text& name) {
    ReadResult result;
    std::string path;
    if (!posix::to_native_name(name, path)) return {FileStatus::cannot_open, {}};
    // Text files are regular files: a folder, a device or a pipe is not opened as one
    // (O_NONBLOCK: opening a pipe would wait for a writer).
    Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat info;
    if (!file.valid() || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return {FileStatus::cannot_open, {}};

    // A file with a size is read into the memory its text will take, and decoded there:
    // one byte more than its size, so the end is seen at once. A file that grew
    // meanwhile (or one in /proc, where sizes say 0) is read again below.
    if (info.st_size > 0) {
        const std::size_t room = static_cast<std::size_t>(info.st_size) + 1;
        codec::DecodeBuffer buffer(room);
        std::size_t size = 0;
        while (size < room) {
            const ssize_t got = ::read(file.get(), buffer.bytes() + size, room - size);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) return {FileStatus::cannot_read, {}};
            if (got == 0) break;
            size += static_cast<std::size_t>(got);
        }
        if (size < room) {
            result.encoding.charset = charset_of(std::string_view(buffer.bytes(), size));
            result.text = std::move(buffer).decode(size, result.encoding.charset, &result.encoding.forms);
            return result;
        }
        if (::lseek(file.get(), 0, SEEK_SET) != 0) return {FileStatus::cannot_read, {}};
    }

    // The whole file in one read: one byte more than its size, so the end is seen at
    // once; a file that is growing (or in /proc, where sizes say 0) goes round again.
    std::size_t capacity = static_cast<std::size_t>(info.st_size) + 1;
    auto bytes = std::make_unique_for_overwrite<char[]>(capacity);
    std::size_t size = 0;
    for (;;) {
        if (size == capacity) {
            const std::size_t larger = capacity * 2;
            auto grown = std::make_unique_for_overwrite<char[]>(larger);
            std::copy(bytes.get(), bytes.get() + size, grown.get());
            bytes = std::move(grown);
            capacity = larger;
        }
        const ssize_t got = ::read(file.get(), bytes.get() + size, capacity - size);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return {FileStatus::cannot_read, {}};
        if (got == 0) break;
        size += static_cast<std::size_t>(got);
    }
    file.close();
    const std::string_view content(bytes.get(), size);
    result.encoding.charset = charset_of(content);
    result.text = codec::decode(content, result.encoding.charset, &result.encoding.forms);
    return result;
}

FileStatus write_text_file(const Text& name, std::initializer_list<std::u16string_view> pieces,
                           const TextEncoding& encoding) {
    // The whole content first: nothing is touched for a text the code page cannot hold.
    std::string bytes;
    std::size_t units = 0;
    for (auto piece : pieces) units += piece.size();
    bytes.reserve(units * 2);
    // Back in the charset it was read in; new text in the locale's.
    const std::string charset = encoding.charset.empty() ? file_charset() : encoding.charset;
    cp932::FormWriter forms(encoding.forms);
    for (auto piece : pieces) {
        if (!codec::encode(piece, charset, bytes, &forms)) return FileStatus::unencodable;
    }

    std::string path;
    if (!posix::to_native_name(name, path) || path.empty()) return FileStatus::cannot_write;
    struct stat old;
    const bool exists = ::lstat(path.c_str(), &old) == 0;
    if (exists && S_ISDIR(old.st_mode)) return FileStatus::cannot_write;
    if (exists) {
        // The rights are checked before anything is written: a read-only file stays
        // read-only even where its folder would let us replace it.
        if (::access(path.c_str(), W_OK) != 0 && errno != ENOENT) return FileStatus::cannot_write;
        // A link is written through, so it stays a link; a file with other hard links is
        // written in place, so every name sees the new text. A device or a pipe is no
        // text file.
        if (S_ISLNK(old.st_mode) || (S_ISREG(old.st_mode) && old.st_nlink > 1))
            return write_in_place(path, bytes);
        if (!S_ISREG(old.st_mode)) return FileStatus::cannot_write;
    }
    switch (write_beside(path, exists ? &old : nullptr, bytes)) {
        case Beside::done: return FileStatus::ok;
        case Beside::failed: return FileStatus::cannot_write;
        case Beside::not_here: break;
    }
    return write_in_place(path, bytes);
}

}  // namespace platform
