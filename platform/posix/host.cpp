// What the host looks at for the toolkit (host.h).
#include "platform/posix/host.h"

#include <cerrno>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/backend.h"

namespace platform::host {

namespace {

// Why a folder that answered cannot be listed: asked again here, as the look that came
// back in time does not keep its errno.
Reason why_not_readable(const std::string& path) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) return posix::reason_of(errno);
    if (!S_ISDIR(info.st_mode)) return Reason::not_found;  // a file: no such folder
    return ::access(path.c_str(), R_OK | X_OK) != 0 ? posix::reason_of(errno) : Reason::other;
}

}  // namespace

std::vector<Text> drives() {
    std::vector<Text> shown;
    for (const std::string& drive : posix::drives()) shown.push_back(posix::from_native_name(drive));
    return shown;
}

std::size_t drive_of_working_folder(const std::vector<Text>& drives) {
    std::vector<std::string> native;
    for (const Text& drive : drives) {
        std::string bytes;
        posix::to_native_name(drive, bytes);
        native.push_back(bytes);
    }
    std::string folder;
    posix::to_native_name(current_folder(), folder);
    return posix::drive_of(native, folder);
}

bool readable_folder(const Text& folder) {
    std::string path;
    if (folder.empty()) {
        posix::failed_with(ENOENT);
        return false;
    }
    if (!posix::to_native_name(folder, path)) {
        posix::failed_with(EILSEQ);
        return false;
    }
    switch (posix::look_at_folder(path)) {
        case posix::Look::readable_folder: return true;
        case posix::Look::no_answer: posix::failed_because(Reason::not_answering); return false;
        case posix::Look::not_readable: break;
    }
    posix::failed_because(why_not_readable(path));
    return false;
}

std::optional<std::vector<Text>> folder_entries(const Text& folder, bool folders) {
    std::string path;
    if (!posix::to_native_name(folder, path)) {
        posix::failed_with(EILSEQ);
        return std::nullopt;
    }
    // With readdir, as a toolkit drops a name that does not decode in the locale's
    // charset, and such a file must still be listed and opened.
    const auto entries = posix::read_folder(path);
    if (!entries) {
        posix::failed_with(errno);  // it could be looked at, not read (in time: ETIMEDOUT)
        return std::nullopt;
    }
    std::vector<Text> names;
    for (const posix::FolderEntry& entry : *entries)
        if (entry.kind == (folders ? FileKind::folder : FileKind::ordinary))
            names.push_back(posix::from_native_name(entry.name));
    return names;
}

std::vector<Text> arguments_of(int argc, char** argv) {
    std::vector<Text> arguments;
    for (int i = 1; i < argc; ++i) arguments.push_back(posix::from_native_name(argv[i]));
    return arguments;
}

}  // namespace platform::host
