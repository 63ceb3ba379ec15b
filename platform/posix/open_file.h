// What the POSIX backend's files share: its open file and a temp's name (platform.h's
// OpenFile and TempName), and a descriptor closed on every path out.
#pragma once

#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "platform/platform.h"

namespace platform {

// The host's open file: a descriptor.
struct OpenFile {
    int fd;
};

// A temp's name: the folder it is in (AT_FDCWD, or a descriptor of the name's own) and its
// name there, kept before the file is made so that removing it needs no memory.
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

namespace posix {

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


// Owns `fd` from here: closed should its holder not be made.
inline File file_of(int fd) {
    if (fd < 0) return File();
    try {
        return File(new OpenFile{fd});
    } catch (...) {
        ::close(fd);
        throw;
    }
}
inline int fd_of(const File& file) { return file ? file->fd : -1; }
inline int fd_of(const OpenFile& file) { return file.fd; }


// The last part of a path.
inline std::string base_of(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace posix

}  // namespace platform
