// Files: what a file is, reading one whole (the working folder is folders.cpp's).
#include <cerrno>
#include <climits>
#include <string>
#include <sys/stat.h>

#include "platform/posix/backend.h"

namespace platform {

using posix::base_of;
using posix::Descriptor;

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
