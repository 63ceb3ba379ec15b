// The working folder, and looks at a folder with a time limit: a mount whose server
// stopped answering holds one thread, never the program.
#include <climits>
#include <string>

#include <cerrno>
#include <condition_variable>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <dirent.h>
#include <unistd.h>

#include "platform/posix/backend.h"

namespace platform::posix {

namespace {

// A question about one path, asked in a thread of its own, that may never come back (a
// network or FUSE mount that stopped answering). While it is out, asking about the same
// path again waits on it instead of sending another thread: however often a stalled folder
// is looked at, listed or entered, one thread waits on it. Each kind of question keeps its
// own register, keyed by the path.
template <class Answer>
struct Errand {
    std::mutex mutex;
    std::condition_variable came;
    bool done = false;
    Answer answer{};
    std::chrono::steady_clock::time_point sent = std::chrono::steady_clock::now();
};

template <class Answer>
struct Register {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<Errand<Answer>>> out;
};

// The errand about `path`: the one still out, or a new one that runs `ask` (given the
// errand, to fill in its answer under its mutex and mark it done). Nothing when no thread
// can be had.
template <class Answer, class Ask>
std::shared_ptr<Errand<Answer>> errand_about(Register<Answer>& register_, const std::string& path, Ask ask) {
    const std::lock_guard lock(register_.mutex);
    if (const auto found = register_.out.find(path); found != register_.out.end()) return found->second;
    auto errand = std::make_shared<Errand<Answer>>();
    try {
        std::thread([&register_, errand, path, ask] {
            ask(*errand);
            const std::lock_guard lock(register_.mutex);  // never destroyed
            register_.out.erase(path);
        }).detach();
    } catch (const std::system_error&) {
        return nullptr;
    }
    register_.out.emplace(path, errand);
    return errand;
}

// Until when to wait on `errand`: `wait` from when it was sent, so that a path already
// known not to answer costs no second wait.
template <class Answer>
std::chrono::steady_clock::time_point deadline_of(const Errand<Answer>& errand, std::chrono::milliseconds wait) {
    return errand.sent + wait;
}

}  // namespace

Look look_at_folder(const std::string& path, std::chrono::milliseconds wait) {
    static auto& looks = *new Register<Look>;  // never destroyed: a stuck thread may outlive main
    const auto errand = errand_about(looks, path, [path](Errand<Look>& errand) {
        struct stat info;
        const bool readable =
            ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && ::access(path.c_str(), R_OK | X_OK) == 0;
        const std::lock_guard lock(errand.mutex);
        errand.answer = readable ? Look::readable_folder : Look::not_readable;
        errand.done = true;
        errand.came.notify_all();
    });
    if (!errand) return Look::not_readable;  // no thread to be had: no look either
    std::unique_lock lock(errand->mutex);
    if (!errand->came.wait_until(lock, deadline_of(*errand, wait), [&] { return errand->done; })) return Look::no_answer;
    return errand->answer;
}

namespace {

// A folder opened to be entered: its descriptor (held, which asks for no right to read
// it, as entering asks for none), closed when the last of the thread and those waiting on it lets it go.
struct Opened {
    int fd = -1;
    int error = 0;
    Opened() = default;
    Opened(const Opened&) = delete;
    Opened& operator=(const Opened&) = delete;
    ~Opened() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

bool enter_folder(const std::string& path, std::chrono::milliseconds wait) {
    static auto& openings = *new Register<Opened>;  // never destroyed: a stuck thread may outlive main
    const auto errand = errand_about(openings, path, [path](Errand<Opened>& errand) {
        // Opened, and asked whether we may enter it, here: both may wait on the folder's
        // server. The entering itself then finds the answers fresh.
        int fd = hold_folder(AT_FDCWD, path.c_str(), true);
        struct stat info;
        if (fd >= 0 && (::fstat(fd, &info) != 0 || ::faccessat(fd, ".", X_OK, 0) != 0)) {
            const int error = errno;
            ::close(fd);
            fd = -1;
            errno = error;
        }
        const int error = errno;
        const std::lock_guard lock(errand.mutex);
        errand.answer.fd = fd;
        errand.answer.error = fd < 0 ? error : 0;
        errand.done = true;
        errand.came.notify_all();
    });
    if (!errand) {
        errno = EAGAIN;
        return false;
    }
    std::unique_lock lock(errand->mutex);
    if (!errand->came.wait_until(lock, deadline_of(*errand, wait), [&] { return errand->done; })) {
        errno = ETIMEDOUT;
        return false;
    }
    if (errand->answer.fd < 0) {
        errno = errand->answer.error;
        return false;
    }
    // The folder answered a moment ago; entering an open folder looks up no name.
    return ::fchdir(errand->answer.fd) == 0;
}

namespace {

// A folder's listing as far as it has come: the names first, then the kind of each link
// (or entry of no given type) as it is looked at.
struct Listing {
    bool listed = false, readable = false;
    int error = 0;  // opendir's, when it was not readable
    std::vector<FolderEntry> entries;
    std::vector<bool> known;  // entries whose kind has been found
};

}  // namespace

std::optional<std::vector<FolderEntry>> read_folder(const std::string& path, std::chrono::milliseconds wait) {
    static auto& listings = *new Register<Listing>;  // never destroyed: a stuck thread may outlive main
    const auto errand = errand_about(listings, path, [path](Errand<Listing>& errand) {
        DIR* dir = ::opendir(path.c_str());
        const int error = dir ? 0 : errno;
        std::vector<FolderEntry> entries;
        std::vector<bool> known;
        if (dir) {
            while (const dirent* entry = ::readdir(dir)) {
                // The entry's own type where the file system gives it: a mount point below
                // is then not looked at.
                const mode_t mode = entry->d_type == DT_DIR ? S_IFDIR : entry->d_type == DT_REG ? S_IFREG : 0;
                const bool look = entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN;
                entries.push_back({entry->d_name, look ? FileKind::missing : kind_of(mode, entry->d_name)});
                known.push_back(!look);
            }
            // Closed before any link is followed: a look that hangs holds no descriptor.
            ::closedir(dir);
        }
        {
            const std::lock_guard lock(errand.mutex);
            errand.answer = {true, dir != nullptr, error, entries, known};
            errand.came.notify_all();
        }
        for (std::size_t i = 0; dir && i < entries.size(); ++i) {
            if (known[i]) continue;
            struct stat info;  // links followed
            const std::string entry_path = path + "/" + entries[i].name;
            const FileKind kind =
                ::stat(entry_path.c_str(), &info) == 0 ? kind_of(info.st_mode, entries[i].name) : FileKind::missing;
            const std::lock_guard lock(errand.mutex);
            errand.answer.entries[i].kind = kind;
            errand.answer.known[i] = true;
        }
        const std::lock_guard lock(errand.mutex);
        errand.done = true;
        errand.came.notify_all();
    });
    if (!errand) return std::nullopt;  // no thread to be had: no reading either
    const auto deadline = deadline_of(*errand, wait);
    std::unique_lock lock(errand->mutex);
    const Listing& listing = errand->answer;
    if (!errand->came.wait_until(lock, deadline, [&] { return listing.listed; })) {
        errno = ETIMEDOUT;
        return std::nullopt;
    }
    if (!listing.readable) {
        errno = listing.error;
        return std::nullopt;
    }
    errand->came.wait_until(lock, deadline, [&] { return errand->done; });
    std::vector<FolderEntry> entries;
    for (std::size_t i = 0; i < listing.entries.size(); ++i)
        if (listing.known[i]) entries.push_back(listing.entries[i]);
    return entries;
}

}  // namespace platform::posix

namespace platform {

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
    if (posix::enter_folder(path)) return true;
    posix::failed_with(errno);
    return false;
}

}  // namespace platform
