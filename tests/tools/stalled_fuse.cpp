// A FUSE file system whose server stops answering: it stands in for an NFS or sshfs mount
// whose server went away.
//   stalled_fuse -f -s MOUNT_POINT
//       never answers a look at a file.
//   stalled_fuse --serve FOLDER --stop-when FILE -f -s MOUNT_POINT
//       serves FOLDER (read only) while FILE does not exist; while it does, every call waits
//       (up to 30 s, so that a program that waits on it cannot hang a test run for good).
#define FUSE_USE_VERSION 31
#include <fuse.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string served, stop_when;

int never_answer(const char*, struct stat*, struct fuse_file_info*) {
    for (;;) ::pause();
}

void wait_while_stopped() {
    for (int i = 0; i < 600 && ::access(stop_when.c_str(), F_OK) == 0; ++i) ::usleep(50000);
}

std::string real(const char* path) { return served + path; }

int failed() { return -errno; }

int get_attributes(const char* path, struct stat* info, struct fuse_file_info*) {
    wait_while_stopped();
    return ::lstat(real(path).c_str(), info) == 0 ? 0 : failed();
}

int may_access(const char* path, int mode) {
    wait_while_stopped();
    return ::access(real(path).c_str(), mode) == 0 ? 0 : failed();
}

int read_folder(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, struct fuse_file_info*,
                enum fuse_readdir_flags) {
    wait_while_stopped();
    DIR* dir = ::opendir(real(path).c_str());
    if (!dir) return failed();
    while (const dirent* entry = ::readdir(dir)) fill(buffer, entry->d_name, nullptr, 0, fuse_fill_dir_flags{});
    ::closedir(dir);
    return 0;
}

int open_file(const char* path, struct fuse_file_info* file) {
    wait_while_stopped();
    if ((file->flags & O_ACCMODE) != O_RDONLY) return -EROFS;
    const int fd = ::open(real(path).c_str(), O_RDONLY);
    if (fd < 0) return failed();
    file->fh = static_cast<uint64_t>(fd);
    return 0;
}

int read_file(const char*, char* buffer, size_t size, off_t offset, struct fuse_file_info* file) {
    wait_while_stopped();
    const ssize_t got = ::pread(static_cast<int>(file->fh), buffer, size, offset);
    return got < 0 ? failed() : static_cast<int>(got);
}

int release_file(const char*, struct fuse_file_info* file) {
    ::close(static_cast<int>(file->fh));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> rest = {argv[0]};
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--serve") == 0 && i + 1 < argc) {
            served = argv[++i];
        } else if (std::strcmp(argv[i], "--stop-when") == 0 && i + 1 < argc) {
            stop_when = argv[++i];
        } else {
            rest.push_back(argv[i]);
        }
    }
    fuse_operations operations{};
    if (served.empty()) {
        operations.getattr = never_answer;
    } else {
        operations.getattr = get_attributes;
        operations.access = may_access;
        operations.readdir = read_folder;
        operations.open = open_file;
        operations.read = read_file;
        operations.release = release_file;
    }
    return fuse_main(static_cast<int>(rest.size()), rest.data(), &operations, nullptr);
}
