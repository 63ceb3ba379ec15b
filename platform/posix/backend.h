// What the pieces of the POSIX backend share: its open file and a temp's name (platform.h's
// OpenFile and TempName), names, failures, the time-limited looks, the drive list, the
// waiter and the launch; and, last, what each POSIX system gives in a way of its own, which
// platform/linux/ gives on Linux. Outside platform/posix and platform/linux only the tests
// look here; the toolkit has a header of its own (host.h). Names are the system's bytes.
#pragma once

#include <chrono>
#include <cstddef>
#include <fcntl.h>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/platform.h"
#include "text/codec.h"

namespace platform {

// ---- Open files and temps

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

// ---- Names: between the program's UTF-16 and the file system's bytes

// Names are UTF-8 whatever the locale, as Qt 6 (which lists the folders) reads them; a
// byte that is not UTF-8 travels as its lone surrogate, so every name can be reached.
inline const std::string name_charset = "UTF-8";

inline Text from_native_name(std::string_view bytes) { return text::decode(bytes, name_charset); }

// False for a name the file system cannot hold (a lone surrogate that carries no byte,
// a NUL).
inline bool to_native_name(const Text& name, std::string& bytes) {
    bytes.clear();
    return name.find(u'\0') == Text::npos && text::encode(name, name_charset, bytes);
}

// ---- Failures (failure.cpp): the one place where errno becomes a Reason

// What an errno means to the user.
Reason reason_of(int error);

// Records the failure of the call that failed on this thread, for last_failure(): from
// its errno, or a reason of the program's own where the system gave no error.
void failed_with(int error);
void failed_because(Reason reason);

// ---- What a directory entry is: the one place for the custom that a name starting with
// a dot is hidden. file_kind and the folder lists both ask here.

// `mode` as stat gives it (links followed); `name` the entry's last part.
inline FileKind kind_of(mode_t mode, std::string_view name) {
    if (name.starts_with('.') && (S_ISDIR(mode) || S_ISREG(mode))) return FileKind::hidden;  // . and .. too
    if (S_ISDIR(mode)) return FileKind::folder;
    return S_ISREG(mode) ? FileKind::ordinary : FileKind::device;
}

// ---- Looks that cannot hang on a mount whose server stopped answering (folders.cpp)

enum class Look {
    readable_folder,  // a folder we may list and enter
    not_readable,     // missing, not a folder, or no rights
    no_answer,        // nothing came back in time: a stalled network or FUSE mount
};

// Looks at `path` in a thread of its own and waits at most `wait` for it. A look that does
// not come back is left to itself (detached): a stuck thread does not keep the program
// from ending. While it is out, another look at the same path waits on it, not on a new
// thread, and only until `wait` from when it was sent: a path that stopped answering
// holds one thread, and is told at once the second time.
// The same holds for enter_folder and read_folder.
Look look_at_folder(const std::string& path, std::chrono::milliseconds wait = answer_limit);

// Makes `path` the working folder, opening it in a thread of its own within `wait`. False,
// with errno set and the working folder where it was, when it cannot be entered
// (ETIMEDOUT: it did not answer in time).
bool enter_folder(const std::string& path, std::chrono::milliseconds wait = answer_limit);

struct FolderEntry {
    std::string name;
    FileKind kind;
};

// The entries of the folder `path` and what each is (kind_of), read in a thread of its own
// within `wait` in all: the names first, then each link (or entry of no given type) looked
// at. An entry whose look does not come back in time (a link into a stalled mount) is left
// out; nothing at all when the folder cannot be read (errno: opendir's), or not in time
// (ETIMEDOUT).
std::optional<std::vector<FolderEntry>> read_folder(const std::string& path,
                                                    std::chrono::milliseconds wait = answer_limit);

// ---- The drive list (mounts.cpp)

// The mount points of file systems that hold a user's files (disks, removable media,
// network shares, a user's FUSE mounts) in this process's mount table, "/" first and the
// rest sorted ("/" alone when it cannot be read); see mount_points(text) below. Only the
// text is read: a mount point is never looked at, so a dead mount cannot stop the list.
std::vector<std::string> mount_points();

// The drive list: "/" first, then the home folder `home` (not looked at either), then the
// other mount points of the mount table's text.
std::vector<std::string> drives(std::string_view mounts_text, std::string_view home);
// The same, for this process: its mount table and its home ($HOME, else the password
// database's).
std::vector<std::string> drives();

// The index of the mount point that holds `folder` (an absolute path): the longest one
// it lies under.
std::size_t drive_of(const std::vector<std::string>& drives, std::string_view folder);

// ---- The compile waiter (waiter.cpp): the second way into the programs. A compile's
// launch starts the program again in its terminal, with a marker as its first argument
// and a variable in its environment that only such a launch sets; the program then runs
// the compiler as its child, says how it ended (platform/compile_end.h), waits for a key
// and ends, before any window of its own is made.

inline constexpr std::string_view waiter_marker = "--mavo-compile-waiter";
// Set by the launch in the terminal's environment alone; the waiter takes it out before
// the compiler starts.
inline constexpr const char* waiter_variable = "MAVO_COMPILE_WAITER";

// True when this start is the waiter's: the marker first and the launch's variable set.
// The marker alone is a user's argument (a file of that name) like any other.
bool is_waiter_start(int argc, char** argv);

// The waiter's whole life, for argv as is_waiter_start accepted it: the program after the
// marker runs with its arguments as they are, in this terminal and folder, with the
// environment as it is but for the launch's variable; then its end is shown until a key.
// Returns 0 once the end was shown, 1 when the program could not be started (also shown).
int run_waiter(int argc, char** argv);

// What a launch puts before the compiler in the terminal: this program, then the marker.
// Empty when this program cannot be found.
std::vector<std::string> waiter_command();

// ---- The launch (processes.cpp)

// launch_program with `terminal` as the terminal's command (nothing: none, 0, no_terminal):
// what it takes as xterm does, -T and the window's title, -e and the program with its
// arguments. A terminal that refuses -T at once is started again without a title. The
// programs' launch_program gives it system_terminal() (linux/launch.cpp); a test program's
// may give a stand-in.
long long launch_in(std::vector<std::string> terminal, const Text& program, const std::vector<Text>& arguments,
                    LaunchFailure* why = nullptr, const StillWanted& still_wanted = {});

// The program as it will be run: a name with a slash as it stands, a bare name looked up
// on PATH as the shell would. Empty when there is no such executable file.
std::string resolve_program(const std::string& name);

// ---- What each POSIX system gives in a way of its own: platform/linux/system.cpp on
// Linux; a port to another system gives these, by the same names, and uses the rest.

// A folder held open to work in, asking no right to read it (O_PATH on Linux), opened as
// `name` in the folder `at` (AT_FDCWD: the working folder); links in its last part are not
// followed unless `follow_link`. -1, with errno, when it cannot be.
int hold_folder(int at, const char* name, bool follow_link);

// The text of the mount table (/proc/self/mounts on Linux); empty when it cannot be read.
std::string mount_table_text();
// The mount points that text names, "/" first, as mount_points() above describes them.
std::vector<std::string> mount_points(std::string_view mount_table);

// Gives the open file `copy` the extended attributes of the open file `old` (the ACL with
// them), taking away those it had of its own; false where one cannot be given.
bool copy_extended_attributes(int copy, int old);

// The system's words for an error number, in the locale's language and character set,
// where it has them; empty where it has none. Safe on any thread.
std::string error_words_of(int error);

// A signal's name, "SIGSEGV"; empty where the system gives none.
std::string signal_name(int number);

// This program's own file, to start it again (the waiter); empty when it cannot be found.
std::string own_program();

// The terminal a launch shows in, with options of its own where it needs them (on Linux,
// linux/terminal.cpp: x-terminal-emulator, else xterm, an xterm given faces that draw
// Japanese). Nothing when no terminal can show: no display, or none installed.
std::vector<std::string> system_terminal();

}  // namespace posix

}  // namespace platform
