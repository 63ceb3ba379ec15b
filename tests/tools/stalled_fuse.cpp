// A FUSE file system whose server never answers a look at a file: it stands in for an
// NFS or sshfs mount whose server stopped answering. Usage: stalled_fuse -f -s MOUNT_POINT
#define FUSE_USE_VERSION 31
#include <fuse.h>
#include <unistd.h>

namespace {

int never_answer(const char*, struct stat*, struct fuse_file_info*) {
    for (;;) ::pause();
}

}  // namespace

int main(int argc, char** argv) {
    fuse_operations operations{};
    operations.getattr = never_answer;
    return fuse_main(argc, argv, &operations, nullptr);
}
