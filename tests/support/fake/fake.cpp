/*
 * An in-memory platform with Windows' rules, for scenario tests. One World holds a file tree keyed
 * by lowercased path, drives that each keep their own current folder, and windows ordered back to
 * front; it also records launches, messages, folder changes and save steps. Platform calls resolve
 * names as Windows does and check the failures a test arranged (fail_with, fail_step,
 * stop_answering). A refusal is stored in last_failed, which last_failure returns. The fake
 * namespace sets up the world (reset gives drive C with its root as the working folder) and reads
 * back what happened. fire runs event handlers so that a window closed during an event is freed
 * only when the outermost event returns.
 */
#include "tests/support/fake/fake.h"

#include "platform/events.h"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>

namespace platform {
namespace {

// The separator is always a backslash, even on a POSIX host. So the scenario tests' check of
// path_separator takes the Windows wordings under the fake.
constexpr char16_t separator = u'\\';

// One entry per file or folder. The identity tells a file apart from a later one at the same path;
// put_in_place and open_in_place compare it with what save_target saw.
struct Node {
    bool folder = false;
    std::string bytes;
    Text display;  // the path as first written, case kept
    fake::Attributes attributes;
    // These flags are set only by the fake:: arranging functions.
    bool unenterable = false, unreadable = false, unwritable = false;
    bool fail_read = false, fail_write = false;
    bool refuses_new_files = false;  // a folder
    std::uint64_t links = 1;
    bool other_owner = false;
    std::uint64_t identity = 0;
    // For a temp, this is the key of its target, so write_fails also applies the target's
    // fail_write.
    Text temp_for;  // a temp beside a file: that file's key (its faults are the temp's)
};

// A file the program has open, by its handle.
struct Open {
    // A lowercased path. If the node is removed, the handle finds no node, and open_node returns
    // null.
    Text key;
};

struct Drive {
    // An unreadable drive makes every path on it unreachable, with not_ready.
    bool readable = true;
    Text current;  // the drive's own current folder, as Windows keeps one per drive
    // write_at and set_file_length take from it; remove_node, set_file_length and put_in_place
    // give bytes back.
    std::optional<std::size_t> free;  // bytes left; none: no end
};

struct World {
    std::map<Text, Node> nodes;  // by lowercased path
    std::map<char16_t, Drive> drives;
    Text current;
    std::vector<Text> folder_changes;
    std::vector<fake::Launch> launches;
    std::vector<fake::Message> messages;
    // When set, every launch is refused with this failure, before the program is looked at.
    std::optional<platform::LaunchFailure> launches_fail;
    // The first launch gets 1000. A refused launch returns 0 instead.
    long long next_pid = 1000;
    std::vector<std::unique_ptr<Window>> windows;  // front-most last
    // The window that takes the keys. Closing it activates no other, as on an X display
    // without a window manager: what comes forward then is the program's to say.
    Window* active = nullptr;
    // Closed while an event ran: freed when the outermost one returns, as the real
    // backends do, so that a use after that is a use after free.
    std::vector<std::unique_ptr<Window>> closed;
    // The depth of nested fire calls. Windows closed while it is above zero wait in closed.
    int events_running = 0;
    bool ended = false;
    std::string default_charset = "CP932";
    std::map<std::intptr_t, Open> open_files;
    // Handles start at 1 and are never reused, so a closed handle cannot stand for a new file.
    std::intptr_t next_handle = 1;
    std::uint64_t next_identity = 1;
    unsigned next_temp = 1;
    // Every call of fails is added here, whether or not it fails, for steps_taken.
    std::vector<fake::Step> steps;
    struct FailingStep {
        // Counts down on each call of its step; the call that brings it to zero fails. So 1 fails
        // the first call and 3 fails the third.
        int calls;  // until it fails
        Failure why;
    };
    std::map<fake::Step, FailingStep> failing;
    std::map<Text, Failure> failing_paths;  // by lowercased path: it and all below it
    std::vector<Text> arguments;  // the program's, after its name
    // Raised by each live Busy. busy_at records whether it was above zero when read_file, write_at
    // and set_text ran.
    int busy = 0;                 // Busy that live
    std::vector<fake::BusyAt> busy_at;
};

// A function-local static, so the whole test process shares one world; reset replaces its
// contents.
World& world() {
    static World instance;
    return instance;
}

// Windows' numbers for what the fake refuses, as the Win32 backend would see them.
constexpr int file_not_found = 2, path_not_found = 3, access_denied = 5, sharing_violation = 32,
              file_exists = 80, disk_full = 112, bad_exe_format = 193, directory_name_invalid = 267;

// Kept per thread, so last_failure reports the failure of the calling thread's own last refused
// call.
thread_local Failure last_failed;

// Records why the call that is failing fails: false, for the call to return.
bool failed(Failure why) {
    last_failed = why;
    return false;
}

// Folds ASCII letters only. Any other character keeps its case, so non-ASCII names differ by case
// as keys.
char16_t upper(char16_t c) { return c >= u'a' && c <= u'z' ? c - u'a' + u'A' : c; }
char16_t lower(char16_t c) { return c >= u'A' && c <= u'Z' ? c - u'A' + u'a' : c; }

// Paths that differ only in ASCII case give the same key and so the same node.
Text key_of(const Text& display) {
    Text key = display;
    std::transform(key.begin(), key.end(), key.begin(), lower);
    return key;
}

// Only a bare "X:" of exactly two characters counts; "C:\" does not.
bool is_drive_designator(const Text& text) {
    return text.size() == 2 && text[1] == u':' && upper(text[0]) >= u'A' && upper(text[0]) <= u'Z';
}

// Every root is three characters ("C:\"). resolve, parent_of and make_folder rely on that length.
Text root_of(char16_t drive) { return Text{upper(drive), u':', separator}; }

// The absolute form of `name` as Windows resolves it: against the working folder, or the
// named drive's current folder for "D:name", or the current drive's root for "\name".
Text resolve(const Text& name) {
    World& w = world();
    Text base, rest;
    if (name.size() >= 2 && name[1] == u':') {
        const char16_t drive = upper(name[0]);
        rest = name.substr(2);
        if (!rest.empty() && rest[0] == separator) {
            base = root_of(drive);
        } else {
            auto found = w.drives.find(drive);
            base = found != w.drives.end() ? found->second.current : root_of(drive);
        }
    } else if (!name.empty() && name[0] == separator) {
        base = root_of(w.current[0]);
        rest = name;
    } else {
        base = w.current;
        rest = name;
    }
    std::vector<Text> parts;
    auto add_parts = [&parts](const Text& text) {
        size_t start = 0;
        // The test is <= so the part after the last separator is read too. Empty parts from
        // doubled separators are dropped.
        while (start <= text.size()) {
            size_t end = text.find(separator, start);
            if (end == Text::npos) end = text.size();
            Text part = text.substr(start, end - start);
            if (part == u"..") {
                if (!parts.empty()) parts.pop_back();
            } else if (!part.empty() && part != u".") {
                parts.push_back(part);
            }
            start = end + 1;
        }
    };
    // The root's three characters are cut off, and the folders below it are resolved together with
    // the name.
    add_parts(base.substr(3));
    add_parts(rest);
    Text path = base.substr(0, 3);
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) path += separator;
        path += parts[i];
    }
    return path;
}

// The pointer stays valid until that entry is erased, as std::map keeps its elements in place.
Node* node_at(const Text& absolute) {
    auto found = world().nodes.find(key_of(absolute));
    return found == world().nodes.end() ? nullptr : &found->second;
}

// A drive that was never added counts as unreadable.
bool drive_readable(const Text& absolute) {
    auto found = world().drives.find(upper(absolute[0]));
    return found != world().drives.end() && found->second.readable;
}

// The failure a test arranged for `absolute` or a folder above it (fake::fail_with).
std::optional<Failure> arranged_failure(const Text& absolute) {
    const Text key = key_of(absolute);
    for (const auto& [path, why] : world().failing_paths) {
        const Text folder = path.back() == separator ? path : path + separator;
        if (key == path || key.starts_with(folder)) return why;
    }
    return std::nullopt;
}

// Why `absolute` cannot be looked at at all: an arranged failure, or a drive not ready.
std::optional<Failure> unreachable(const Text& absolute) {
    if (std::optional<Failure> why = arranged_failure(absolute)) return why;
    if (!drive_readable(absolute)) return Failure{Reason::other, fake::not_ready};
    return std::nullopt;
}

// "C:\a" gives "C:\" and "C:\a\b" gives "C:\a". The parent of a root is the root itself.
Text parent_of(const Text& absolute) {
    const auto last = absolute.rfind(separator);
    return last <= 2 ? absolute.substr(0, 3) : absolute.substr(0, last);
}

// Paths that stopped answering (fake::stop_answering), apart from the world: a call that
// waits on one holds no part of it, and the test's thread may go on using it meanwhile.
// Never destroyed: a call may still be waiting when the tests end.
struct Stalls {
    std::mutex mutex;
    std::condition_variable answered;
    std::vector<Text> keys;  // lowercased; each with all below it
    int waiting = 0;
};

Stalls& stalls() {
    // Made with new and never deleted, so no destructor runs at exit while a call may still wait.
    static auto& instance = *new Stalls;
    return instance;
}

// Waits while `absolute`, or a folder above it, does not answer, as a call to a network
// drive whose server went away waits in the kernel.
void wait_while_stalled(const Text& absolute) {
    Stalls& s = stalls();
    const Text key = key_of(absolute);
    auto stalled = [&] {
        return std::any_of(s.keys.begin(), s.keys.end(), [&](const Text& path) {
            const Text folder = path.back() == separator ? path : path + separator;
            return key == path || key.starts_with(folder);
        });
    };
    std::unique_lock lock(s.mutex);
    if (!stalled()) return;
    ++s.waiting;
    s.answered.notify_all();
    s.answered.wait(lock, [&] { return !stalled(); });
    --s.waiting;
    s.answered.notify_all();
}

// A folder that can be listed or entered, by its absolute path; else nothing, and why is
// recorded.
Node* readable_folder(const Text& absolute) {
    if (std::optional<Failure> why = unreachable(absolute)) return failed(*why), nullptr;
    Node* node = node_at(absolute);
    if (!node) return failed({Reason::not_found, path_not_found}), nullptr;
    if (!node->folder) return failed({Reason::not_found, directory_name_invalid}), nullptr;
    if (node->unenterable) return failed({Reason::no_access, access_denied}), nullptr;
    return node;
}

// Windows' rule, as the Win32 backend has it: hidden and system entries are not shown.
// A name Windows takes as a device in whatever folder: CON, PRN, AUX, NUL, COM1 to COM9,
// LPT1 to LPT9, with any extension, trailing dots or spaces (nul.cpp, con., COM1.h).
bool names_a_device(const Text& path) {
    // Only the last part of the path counts, cut at its first dot, with trailing spaces then
    // trimmed. "COM1.h" gives "com1", a device; "con." gives "con". "com0" and "com10" are not
    // devices.
    Text base = key_of(path.substr(path.rfind(separator) + 1));
    base = base.substr(0, base.find(u'.'));
    while (!base.empty() && base.back() == u' ') base.pop_back();
    for (const char16_t* device : {u"con", u"prn", u"aux", u"nul"})
        if (base == device) return true;
    return base.size() == 4 && (base.starts_with(u"com") || base.starts_with(u"lpt")) && base[3] >= u'1' &&
           base[3] <= u'9';
}

// A hidden or system attribute hides even a folder, so such entries are neither listed as files
// nor entered as folders here.
FileKind kind_of(const Node& node) {
    if (node.attributes.hidden || node.attributes.system) return FileKind::hidden;
    return node.folder ? FileKind::folder : FileKind::ordinary;
}

// Direct children only. The names come in lowercased-key order, each taken from display, so its
// case is kept.
std::vector<Text> ordinary_files_in(const Text& folder) {
    std::vector<Text> names;
    Text prefix = key_of(folder);
    if (prefix.back() != separator) prefix += separator;
    for (const auto& [key, node] : world().nodes) {
        if (key.size() <= prefix.size() || key.compare(0, prefix.size(), prefix) != 0) continue;
        if (key.find(separator, prefix.size()) != Text::npos) continue;
        if (kind_of(node) != FileKind::ordinary) continue;
        names.push_back(node.display.substr(node.display.rfind(separator) + 1));
    }
    return names;
}

}  // namespace

// ---- Working folder and files

Text current_folder() { return world().current; }

// Every request goes into folder_changes, including refused and empty ones. A bare "D:" means D's
// root, not D's remembered folder. Success also updates the current folder of the target's drive.
bool set_current_folder(const Text& folder) {
    World& w = world();
    w.folder_changes.push_back(folder);
    if (folder.empty()) return failed({Reason::not_found, path_not_found});
    const Text target = is_drive_designator(folder) ? root_of(folder[0]) : resolve(folder);
    Node* node = readable_folder(target);
    if (!node) return false;
    w.current = node->display;
    w.drives[upper(target[0])].current = node->display;
    return true;
}

FileKind file_kind(const Text& name) {
    if (name.empty()) return FileKind::missing;
    // The device test comes before resolution, so "nul.cpp" is a device in any folder. A missing
    // node or an unreadable drive both give missing, and no reason is recorded.
    if (names_a_device(name)) return FileKind::device;
    const Text path = resolve(name);
    wait_while_stalled(path);
    const Node* node = node_at(path);
    return node && drive_readable(path) ? kind_of(*node) : FileKind::missing;
}

char16_t path_separator() { return separator; }

FileRead read_file(const Text& name, unsigned long long limit) {
    // Recorded before any check, so even a refused read shows whether a Busy was live.
    world().busy_at.push_back({u"read_file " + name, world().busy > 0});
    auto refused = [](FileStatus status, Failure why) { return FileRead{status, why, {}}; };
    if (name.empty()) return refused(FileStatus::cannot_open, {Reason::not_found, file_not_found});
    if (names_a_device(name)) return refused(FileStatus::cannot_open, {Reason::device, 0});
    const Text path = resolve(name);
    wait_while_stalled(path);
    if (std::optional<Failure> why = unreachable(path)) return refused(FileStatus::cannot_open, *why);
    const Node* node = node_at(path);
    // The missing file's folder decides the number: file_not_found if its parent has an entry,
    // path_not_found if not.
    if (!node)
        return refused(FileStatus::cannot_open,
                       {Reason::not_found, node_at(parent_of(path)) ? file_not_found : path_not_found});
    // Windows opens a folder as a file with "access denied"; its backend says folder.
    if (node->folder) return refused(FileStatus::cannot_open, {Reason::folder, access_denied});
    if (node->unreadable) return refused(FileStatus::cannot_open, {Reason::no_access, access_denied});
    // The size is checked only after access, so a file of exactly `limit` bytes is still read.
    if (node->bytes.size() > limit) return refused(FileStatus::too_large, {Reason::too_large, 0});
    if (node->fail_read) return refused(FileStatus::cannot_read, {Reason::other, fake::read_fault});
    return {FileStatus::ok, {}, text::FileBytes::of(node->bytes)};
}

// ---- The steps of a save, in memory, each one a test can make fail (fake::fail_step).

namespace {

// The one folder kept copies go to, on drive C, whatever the working folder.
constexpr const char16_t* kept_folder = u"C:\\Users\\me\\AppData\\Local\\Mavo";

// Whether this call of `step` is the one a test made fail, its failure recorded; every
// call is recorded.
bool fails(fake::Step step) {
    World& w = world();
    w.steps.push_back(step);
    auto found = w.failing.find(step);
    if (found == w.failing.end()) return false;
    if (--found->second.calls > 0) return false;
    failed(found->second.why);
    w.failing.erase(found);
    return true;
}

}  // namespace

// The fake's open file: a number its table of open files knows.
struct OpenFile {
    std::intptr_t handle;
};

// A temp's name: the key of its node.
struct TempName {
    Text key;
};

namespace {

// The file open at `file`, or nothing, and why is recorded.
Node* open_node_or_fail(const OpenFile& file);

// Null for a handle no longer in the table, or for one whose node has been removed.
Node* open_node(const OpenFile& file) {
    auto found = world().open_files.find(file.handle);
    return found == world().open_files.end() ? nullptr : node_at(found->second.key);
}

// Windows' number for a handle it does not know.
constexpr int invalid_handle = 6;

Node* open_node_or_fail(const OpenFile& file) {
    Node* node = open_node(file);
    if (!node) failed({Reason::other, invalid_handle});
    return node;
}

// close_file later deletes this OpenFile and removes the handle from the table.
File open_handle(const Text& key) {
    World& w = world();
    const std::intptr_t handle = w.next_handle++;
    w.open_files[handle] = {key};
    return File(new OpenFile{handle});
}

// Replaces whatever node was at that key, including its bytes and flags, and gives it a new
// identity.
Node& new_node(const Text& path) {
    Node& node = world().nodes[key_of(path)];
    node = Node{};
    node.display = path;
    node.identity = world().next_identity++;
    return node;
}

// Looked up by the node's drive letter. An unknown letter gets a Drive entry with no limit.
std::optional<std::size_t>& free_space(const Node& node) { return world().drives[upper(node.display[0])].free; }

// Folders are never removed here. A removed file gives its bytes back to its drive's free space.
void remove_node(const Text& key) {
    const Node* node = node_at(key);
    if (!node || node->folder) return;
    if (std::optional<std::size_t>& free = free_space(*node)) *free += node->bytes.size();
    world().nodes.erase(key);
}

void hold(OpenTemp& temp, const Text& key) {
    temp.file = open_handle(key);
    temp.name.reset(new TempName{key});
}

// The faults of a file count for its temp too.
bool write_fails(const Node& node) {
    if (node.fail_write) return true;
    const Node* target = node.temp_for.empty() ? nullptr : node_at(node.temp_for);
    return target && target->fail_write;
}

}  // namespace

bool close_file(OpenFile* file) noexcept {
    if (!file) return true;
    const std::intptr_t handle = file->handle;
    delete file;
    // The handle is removed from the table even when the arranged close failure happens, so the
    // file is closed either way.
    const bool failed = fails(fake::Step::close_file);
    world().open_files.erase(handle);
    return !failed;
}

void remove_temp(TempName* name, bool keep) noexcept {
    // With keep set, the node stays under its key. Either way the name is freed.
    if (name && !keep) remove_node(name->key);
    delete name;
}

std::optional<SaveTarget> save_target(const Text& name) {
    // The stall is waited on before the arranged step failure, just as a real first look would
    // block.
    if (!name.empty()) wait_while_stalled(resolve(name));  // the save's first look at it
    if (fails(fake::Step::save_target)) return std::nullopt;
    // Checks in this order: empty name, device, arranged failure, then the parent folder (readable
    // and writable), then the target itself (folder or read-only).
    if (name.empty()) return failed({Reason::not_found, file_not_found}), std::nullopt;
    if (names_a_device(name)) return failed({Reason::device, 0}), std::nullopt;
    const Text path = resolve(name);
    if (std::optional<Failure> why = arranged_failure(path)) return failed(*why), std::nullopt;
    const Node* folder = readable_folder(parent_of(path));
    if (!folder) return std::nullopt;
    if (folder->unwritable) return failed({Reason::no_access, access_denied}), std::nullopt;
    SaveTarget target;
    target.path = path;
    const Node* node = node_at(path);
    // A missing target is allowed: exists stays false and the path is the resolved one.
    if (!node) return target;
    if (node->folder) return failed({Reason::folder, access_denied}), std::nullopt;
    if (node->unwritable) return failed({Reason::read_only, access_denied}), std::nullopt;
    // An existing target takes its display path, so the case the file was first written with is
    // kept.
    target.path = node->display;
    target.exists = true;
    target.links = node->links;
    target.other_owner = node->other_owner;
    target.identity[0] = node->identity;
    return target;
}

// The second parameter is not used. A parent that is missing or refuses new files gives
// folder_takes_none, not failed. The temp is C:\work\~mavo1.tmp for a target in C:\work, numbered
// per world, and hidden so that file lists skip it.
Made create_beside(const SaveTarget& target, bool, OpenTemp& temp) {
    if (fails(fake::Step::create_beside)) return Made::failed;
    const Text folder_path = parent_of(target.path);
    const Node* folder = node_at(folder_path);
    if (!folder) return failed({Reason::not_found, path_not_found}), Made::folder_takes_none;
    if (folder->refuses_new_files) return failed({Reason::no_access, access_denied}), Made::folder_takes_none;
    const std::string number = std::to_string(world().next_temp++);
    const Text path = folder_path + (folder_path.size() > 3 ? u"\\" : u"") + u"~mavo" +
                      Text(number.begin(), number.end()) + u".tmp";
    Node& node = new_node(path);
    node.attributes.hidden = true;
    node.temp_for = key_of(target.path);
    hold(temp, key_of(path));
    return Made::made;
}

bool write_at(OpenFile& file, std::uint64_t offset, std::string_view bytes, std::size_t* written) {
    // written is set to zero first, so each refusal before a part-write reports nothing written.
    world().busy_at.push_back({u"write_at", world().busy > 0});
    if (written) *written = 0;
    if (fails(fake::Step::write_at)) return false;
    Node* node = open_node_or_fail(file);
    if (!node) return false;
    // Writing past the current end would leave a gap, and is refused.
    if (offset > node->bytes.size()) return failed({Reason::other, fake::write_fault});
    const auto at = static_cast<std::size_t>(offset);
    if (write_fails(*node)) {
        // Part of it, then the failure.
        const std::string_view part = bytes.substr(0, std::min(bytes.size() / 2, node->bytes.size() - at));
        node->bytes.replace(at, part.size(), part);
        if (written) *written = part.size();
        return failed({Reason::other, fake::write_fault});
    }
    // A drive without room for what grows the file takes nothing.
    const std::size_t end = at + bytes.size();
    const std::size_t growth = end > node->bytes.size() ? end - node->bytes.size() : 0;
    std::optional<std::size_t>& free = free_space(*node);
    if (free && growth > *free) return failed({Reason::disk_full, disk_full});
    if (free) *free -= growth;
    if (end > node->bytes.size()) node->bytes.resize(end);
    node->bytes.replace(at, bytes.size(), bytes);
    if (written) *written = bytes.size();
    return true;
}

// Fails when arranged, or when the handle is no longer open.
bool flush_file(OpenFile& file) { return !fails(fake::Step::flush_file) && open_node_or_fail(file); }

bool set_file_length(OpenFile& file, std::uint64_t length) {
    if (fails(fake::Step::set_file_length)) return false;
    Node* node = open_node_or_fail(file);
    if (!node) return false;
    const auto size = static_cast<std::size_t>(length);
    std::optional<std::size_t>& free = free_space(*node);
    // Growing takes the difference from free space and fails if it does not fit. Shrinking gives
    // the difference back.
    if (free && size > node->bytes.size()) {
        if (size - node->bytes.size() > *free) return failed({Reason::disk_full, disk_full});
        *free -= size - node->bytes.size();
    } else if (free) {
        *free += node->bytes.size() - size;
    }
    node->bytes.resize(size);
    return true;
}

std::optional<std::string> read_whole(OpenFile& file) {
    if (fails(fake::Step::read_whole)) return std::nullopt;
    const Node* node = open_node_or_fail(file);
    if (!node) return std::nullopt;
    if (node->unreadable) return failed({Reason::no_access, access_denied}), std::nullopt;
    return node->bytes;
}

// Changes nothing; it can only fail when arranged, or on a handle that is not open.
bool give_identity(OpenTemp& temp, const SaveTarget&) {
    return !fails(fake::Step::give_identity) && open_node_or_fail(*temp.file);
}

Placed put_in_place(ClosedTemp& temp_file, const SaveTarget& target) {
    // untouched means nothing was tried; failed means the target changed or the temp is gone.
    if (fails(fake::Step::put_in_place)) return Placed::untouched;
    const Text temp = temp_file.name()->key;
    Node* node = node_at(temp);
    const Node* old = node_at(target.path);
    // The target must still be the file it was, or still missing.
    if (!node) return failed({Reason::not_found, file_not_found}), Placed::failed;
    // An existing target must still carry the identity save_target saw. A new target must still be
    // missing. Otherwise it is in use.
    if (target.exists ? !old || old->identity != target.identity[0] : old != nullptr)
        return failed({Reason::in_use, sharing_violation}), Placed::failed;
    // The placed node keeps the temp's identity and bytes, not the old file's. The old file's
    // bytes go back to free space, since the temp's were counted as they were written.
    Node moved = *node;
    world().nodes.erase(key_of(temp));
    if (old) {
        if (std::optional<std::size_t>& free = free_space(*old)) *free += old->bytes.size();
        // The old file's attributes replace the temp's hidden flag; a new file gets none.
        moved.attributes = old->attributes;
    } else {
        moved.attributes = {};
    }
    moved.display = target.path;
    moved.temp_for.clear();
    world().nodes[key_of(target.path)] = std::move(moved);
    temp_file.keep();
    return Placed::done;
}

// Does nothing: the fake has no folder writes to flush.
void flush_folder(const SaveTarget&) {}

// Refused if another file has taken the path since save_target, detected by its identity.
File open_in_place(const SaveTarget& target) {
    if (fails(fake::Step::open_in_place)) return {};
    const Node* node = node_at(target.path);
    if (!node) return failed({Reason::not_found, file_not_found}), File();
    if (node->folder) return failed({Reason::folder, access_denied}), File();
    if (node->identity != target.identity[0]) return failed({Reason::in_use, sharing_violation}), File();
    return open_handle(key_of(target.path));
}

Text kept_copies_folder(Text* wanted) {
    // wanted gets the path even when the call fails.
    if (wanted) *wanted = kept_folder;
    // A folder it is in that fails, or takes no new folder, and it is not there yet: none.
    if (std::optional<Failure> why = unreachable(kept_folder)) return failed(*why), Text();
    // An existing folder is always used. A missing one is refused only under an unwritable parent;
    // otherwise make_folder creates it with its parents.
    if (!node_at(kept_folder)) {
        const Node* parent = node_at(parent_of(kept_folder));
        if (parent && parent->unwritable) return failed({Reason::no_access, access_denied}), Text();
    }
    fake::make_folder(kept_folder);
    return kept_folder;
}

bool create_private(const Text& path, OpenTemp& file) {
    // Resolved before the step check. An existing path fails with file_exists, so nothing is ever
    // overwritten.
    const Text absolute = resolve(path);
    if (fails(fake::Step::create_private)) return false;
    if (node_at(absolute)) return failed({Reason::other, file_exists});
    if (!readable_folder(parent_of(absolute))) return false;
    new_node(absolute);
    hold(file, key_of(absolute));
    return true;
}

std::string default_charset() { return world().default_charset; }

Failure last_failure() { return last_failed; }

// Each text ends in CRLF. Any other number gives an empty text.
Text error_words(int error) {
    // Windows' own Japanese words for the numbers the fake gives without a reason.
    switch (error) {
        case fake::not_ready: return u"デバイスの準備ができていません。\r\n";
        case fake::write_fault: return u"指定されたデバイスに書き込むことができません。\r\n";
        case fake::read_fault: return u"指定されたデバイスから読み取ることができません。\r\n";
        default: return {};
    }
}

// ---- Processes and messages

long long launch_program(const Text& program, const std::vector<Text>& arguments, LaunchFailure* why,
                         const StillWanted& still_wanted) {
    // The stall is waited on before any check, as the lookup of the program's path would block.
    if (!program.empty()) wait_while_stalled(resolve(program));  // looked up where it is
    World& w = world();
    const auto refused = [why](LaunchFailure failure) {
        if (why) *why = failure;
        return 0ll;
    };
    if (program.empty()) return refused({LaunchReason::not_found, file_not_found});
    if (w.launches_fail) return refused(*w.launches_fail);
    // A bare name is searched the way Windows would; the fake's search path holds only
    // the command interpreters.
    const bool bare = program.find(separator) == Text::npos && program.find(u':') == Text::npos;
    if (!(bare && (key_of(program) == u"command.com" || key_of(program) == u"cmd.exe"))) {
        // A hidden entry or a device counts as not a program, since only ordinary files reach the
        // MZ check.
        switch (file_kind(program)) {
            case FileKind::ordinary: break;
            case FileKind::folder: return refused({LaunchReason::folder, access_denied});
            case FileKind::missing: return refused({LaunchReason::not_found, file_not_found});
            default: return refused({LaunchReason::not_a_program, bad_exe_format});
        }
        // A program starts as Windows' do, with "MZ"; anything else is no program.
        if (!node_at(resolve(program))->bytes.starts_with("MZ"))
            return refused({LaunchReason::not_a_program, bad_exe_format});
    }
    // Checked last, after the program was found. A refusal here has reason other and number 0.
    if (still_wanted && !still_wanted()) return refused({LaunchReason::other, 0});
    // The launch records the working folder at this moment. A caller that wants the compiler's
    // folder must enter it before launching.
    w.launches.push_back({program, arguments, w.current});
    return w.next_pid++;
}

// Returns the name unchanged, so a launch records "command.com" as given.
Text command_interpreter(const Text& prompt_program) { return prompt_program; }

Busy::Busy() { ++world().busy; }
Busy::~Busy() { --world().busy; }

// Records whether Form1 was visible when the message was shown. The scenario tests check this for
// the start reminder.
void show_message(const Text& caption, const Text& text) {
    const Window* main = fake::find_window(u"Form1");
    world().messages.push_back({caption, text, main && main->visible});
}

// ---- Windows

namespace {

constexpr int twips_per_pixel = 15;

// For example, a sizable frame adds 8 × 15 = 120 twips across and 31 × 15 = 465 down.
Size frame_extra(Frame frame) {
    // A sizable frame: 4-pixel borders and a 23-pixel caption; a tool frame: 3-pixel
    // borders and a 17-pixel caption.
    if (frame == Frame::sizable) return {8 * twips_per_pixel, (8 + 23) * twips_per_pixel};
    return {6 * twips_per_pixel, (6 + 17) * twips_per_pixel};
}

// Added to the outer height once, by the first set_menu that gives titles.
constexpr int menu_bar_height = 20 * twips_per_pixel;

Control* add_control(Window* window, ControlKind kind, const Text& name, Rect place) {
    auto control = std::make_unique<Control>();
    control->kind = kind;
    control->name = name;
    control->place = place;
    window->controls.push_back(std::move(control));
    return window->controls.back().get();
}

}  // namespace

Window* create_window(const WindowDesign& design, WindowEvents events) {
    auto window = std::make_unique<Window>();
    window->design = design;
    window->events = std::move(events);
    // The outer size is the client size plus the frame.
    const Size extra = frame_extra(design.frame);
    window->outer = {design.client.width + extra.width, design.client.height + extra.height};
    // Created behind everything already open, until shown.
    auto& windows = world().windows;
    // Placed at the front of the list, which is the back-most position. It is neither visible nor
    // active until show_window.
    windows.insert(windows.begin(), std::move(window));
    return windows.front().get();
}

void bring_to_front(Window* window) {
    auto& windows = world().windows;
    auto found = std::find_if(windows.begin(), windows.end(),
                              [window](const auto& held) { return held.get() == window; });
    if (found == windows.end()) return;
    // Moves the window to the end, which is front-most, and keeps the others in their order.
    std::rotate(found, found + 1, windows.end());
    world().active = window;
    // An activated window gives the keys to the control that had them, else its first.
    if (!window->focus && !window->controls.empty()) window->focus = window->controls.front().get();
}

void show_window(Window* window) {
    window->visible = true;
    bring_to_front(window);
}

bool is_visible(const Window* window) { return window->visible; }

void close_window(Window* window) {
    auto& windows = world().windows;
    auto found = std::find_if(windows.begin(), windows.end(),
                              [window](const auto& held) { return held.get() == window; });
    if (found == windows.end()) return;
    // Removed from the list and from active before its closed event runs, so the handler sees it
    // gone.
    std::unique_ptr<Window> closing = std::move(*found);
    windows.erase(found);
    if (world().active == window) world().active = nullptr;
    closing->visible = false;
    dispatch_event(closing->events.closed);
    // The program ends when its last window closes.
    if (windows.empty()) world().ended = true;
    // Outside an event, the window is freed when `closing` goes out of scope, at the end of this
    // call.
    if (world().events_running > 0) world().closed.push_back(std::move(closing));
}

void set_caption(Window* window, const Text& caption) { window->design.caption = caption; }
Text caption(const Window* window) { return window->design.caption; }
Size outer_size(const Window* window) { return window->outer; }

void move_window(Window* window, int left, int top) {
    window->left = left;
    window->top = top;
}

// 1280 × 1024 pixels, which is 19200 × 15360 twips.
Size screen_size() { return {1280 * twips_per_pixel, 1024 * twips_per_pixel}; }

Control* create_text_box(Window* window, const Text& name, Rect place, TextBoxKind kind,
                         const Font* font) {
    Control* control = add_control(window, ControlKind::text_box, name, place);
    control->text_box_kind = kind;
    if (font) control->font = *font;
    return control;
}

Control* create_button(Window* window, const Text& name, Rect place, const Text& caption,
                       std::function<void()> click) {
    Control* control = add_control(window, ControlKind::button, name, place);
    control->text = caption;
    control->click = std::move(click);
    return control;
}

Control* create_drive_list(Window* window, const Text& name, Rect place,
                           std::function<void()> change) {
    Control* control = add_control(window, ControlKind::drive_list, name, place);
    // The first two characters of the working folder, such as "C:".
    control->drive = world().current.substr(0, 2);
    control->change = std::move(change);
    return control;
}

Control* create_folder_list(Window* window, const Text& name, Rect place,
                            std::function<void()> change,
                            std::function<void(const Text& folder, const Failure& why)> refused) {
    Control* control = add_control(window, ControlKind::folder_list, name, place);
    control->folder = world().current;
    control->change = std::move(change);
    control->refused = std::move(refused);
    return control;
}

Control* create_file_list(Window* window, const Text& name, Rect place,
                          std::function<void()> click, std::function<void()> dblclick) {
    Control* control = add_control(window, ControlKind::file_list, name, place);
    control->folder = world().current;
    // Listed once, from the working folder at creation. Only set_file_list_path lists again.
    control->names = ordinary_files_in(control->folder);
    control->click = std::move(click);
    control->dblclick = std::move(dblclick);
    return control;
}

Text text(const Control* control) { return control->text; }
void set_text(Control* control, const Text& text) {
    // Records whether a Busy was live when this text was set.
    world().busy_at.push_back({u"set_text " + control->name, world().busy > 0});
    control->text = text;
}

void set_size(Control* control, int width, int height) {
    // Negative sizes become zero. This is why a window smaller than its margins gives the editor
    // no size.
    control->place.width = std::max(0, width);
    control->place.height = std::max(0, height);
}

Size size(const Control* control) { return {control->place.width, control->place.height}; }

// Searches every window. An unknown control changes nothing.
void set_focus(Control* control) {
    for (const auto& window : world().windows)
        for (const auto& held : window->controls)
            if (held.get() == control) window->focus = control;
}

void set_tab_stops(Control* text_box, int characters) { text_box->tab_stops = characters; }

Text drive(const Control* drive_list) { return drive_list->drive; }
void set_drive(Control* drive_list, const Text& drive) { drive_list->drive = drive; }

Text folder_path(const Control* folder_list) { return folder_list->folder; }

bool set_folder_path(Control* folder_list, const Text& folder) {
    World& w = world();
    Text target;
    // Unlike set_current_folder, a bare "D:" goes to D's remembered folder. The working folder
    // stays as it is.
    if (folder.empty()) return failed({Reason::not_found, path_not_found});
    if (is_drive_designator(folder)) {
        auto found = w.drives.find(upper(folder[0]));
        target = found != w.drives.end() ? found->second.current : root_of(folder[0]);
    } else {
        target = resolve(folder);
    }
    const Node* node = readable_folder(target);
    if (!node) return false;
    folder_list->folder = node->display;
    return true;
}

// On success, the list is read again and the selection is cleared. On failure, the old list and
// selection stay.
bool set_file_list_path(Control* file_list, const Text& folder) {
    if (folder.empty()) return failed({Reason::not_found, path_not_found});
    const Node* node = readable_folder(resolve(folder));
    if (!node) return false;
    file_list->folder = node->display;
    file_list->names = ordinary_files_in(node->display);
    file_list->selected.clear();
    return true;
}

Text selected_file(const Control* file_list) { return file_list->selected; }

void set_menu(Window* window, const std::vector<MenuTitle>& titles) {
    // Only the first non-empty menu adds height. Emptying the menu later does not take it away.
    if (window->menu.empty() && !titles.empty()) window->outer.height += menu_bar_height;
    window->menu = titles;
}

int run(int, char**, const std::function<void()>& start) {
    // Calls start once, with no event loop, and returns 0.
    start();
    return 0;
}

std::vector<Text> program_arguments() { return world().arguments; }

Text absolute_path(const Text& name, const Text& folder) {
    if (name.empty()) return name;
    World& w = world();
    const Text was = w.current;
    // The working folder is put back afterwards. An empty name is returned as it is.
    w.current = folder;  // names resolve as they would with `folder` the working folder
    const Text path = resolve(name);
    w.current = was;
    return path;
}

void end_program() {
    World& w = world();
    w.ended = true;
    while (!w.windows.empty()) close_window(w.windows.back().get());
}

}  // namespace platform

namespace fake {

using namespace platform;

void reset() {
    World& w = world();
    // The stall list is apart from the World, so reset leaves it as it is.
    w = World{};
    last_failed = {};
    add_drive(u'C');
    w.current = root_of(u'C');
}

void set_default_charset(const std::string& charset) { world().default_charset = charset; }

void set_program_arguments(std::vector<Text> arguments) { world().arguments = std::move(arguments); }

void add_drive(char16_t letter, bool readable) {
    World& w = world();
    const Text root = root_of(letter);
    // Replaces any earlier entry for the letter, and resets its current folder to the root with no
    // limit on space.
    w.drives[upper(letter)] = {readable, root, std::nullopt};
    Node& node = w.nodes[key_of(root)];
    node.folder = true;
    node.display = root;
}

void make_folder(const Text& path) {
    const Text absolute = resolve(path);
    // Creates the parents down from the root. The recursion stops at the three-character root.
    if (absolute.size() > 3) make_folder(parent_of(absolute));
    Node& node = world().nodes[key_of(absolute)];
    // An existing entry keeps its first-written case.
    if (node.display.empty()) node.display = absolute;
    node.folder = true;
}

void put_file(const Text& path, const std::string& bytes) {
    const Text absolute = resolve(path);
    make_folder(parent_of(absolute));
    Node& node = world().nodes[key_of(absolute)];
    if (node.display.empty()) node.display = absolute;
    // An existing file keeps its identity, so rewriting it here still counts as the same file for
    // put_in_place.
    if (node.identity == 0) node.identity = world().next_identity++;
    node.folder = false;
    node.bytes = bytes;
}

std::optional<std::string> file_bytes(const Text& path) {
    const Node* node = node_at(resolve(path));
    // Nothing for a folder or a missing path.
    if (!node || node->folder) return std::nullopt;
    return node->bytes;
}

void remove_file(const Text& path) { world().nodes.erase(key_of(resolve(path))); }

bool folder_exists(const Text& path) {
    const Node* node = node_at(resolve(path));
    return node && node->folder;
}

namespace {

Node& existing(const Text& path) {
    Node* node = node_at(resolve(path));
    // Thrown so that a test arranging a path that does not exist fails at once.
    if (!node) throw std::invalid_argument("fake: no such file or folder");
    return *node;
}

}  // namespace

void set_attributes(const Text& path, Attributes attributes) { existing(path).attributes = attributes; }
void make_unenterable(const Text& folder) { existing(folder).unenterable = true; }
void make_unreadable(const Text& file) { existing(file).unreadable = true; }
void make_unwritable(const Text& path) { existing(path).unwritable = true; }
void fail_read_part_way(const Text& file) { existing(file).fail_read = true; }
void fail_write_part_way(const Text& file) { existing(file).fail_write = true; }
void fail_launches(bool fail) {
    // true sets a LaunchFailure with default values; false clears any arranged failure.
    world().launches_fail = fail ? std::optional<platform::LaunchFailure>(platform::LaunchFailure{}) : std::nullopt;
}
void fail_launches_with(platform::LaunchFailure why) { world().launches_fail = why; }
void refuse_new_files(const Text& folder) { existing(folder).refuses_new_files = true; }
void set_links(const Text& file, std::uint64_t links) { existing(file).links = links; }
void give_to_another_owner(const Text& file) { existing(file).other_owner = true; }
// Replaces any earlier arrangement for the same step.
void fail_step(Step step, int call, Failure why) { world().failing[step] = {call, why}; }
// Keyed by the resolved lowercased path, so it covers the path however it is written later.
void fail_with(const Text& path, Failure why) { world().failing_paths[key_of(resolve(path))] = why; }
std::vector<Step> steps_taken() { return world().steps; }

// Taken under the stalls' mutex, so it is safe to call while another thread waits.
void stop_answering(const Text& path) {
    Stalls& s = stalls();
    const std::lock_guard lock(s.mutex);
    s.keys.push_back(key_of(resolve(path)));
}

// Clears every stalled path and wakes all the calls waiting.
void answer_again() {
    Stalls& s = stalls();
    const std::lock_guard lock(s.mutex);
    s.keys.clear();
    s.answered.notify_all();
}

int calls_waiting() {
    Stalls& s = stalls();
    const std::lock_guard lock(s.mutex);
    return s.waiting;
}

std::vector<Text> kept_copies() { return every_file_in(kept_folder); }

// Unlike ordinary_files_in, hidden and system files are listed too. Names are cut from display at
// the prefix length, so C:\w\A.txt under C:\w gives "A.txt".
std::vector<Text> every_file_in(const Text& folder) {
    std::vector<Text> names;
    Text prefix = key_of(resolve(folder));
    if (prefix.back() != separator) prefix += separator;
    for (const auto& [key, node] : world().nodes)
        if (key.starts_with(prefix) && key.find(separator, prefix.size()) == Text::npos && !node.folder)
            names.push_back(node.display.substr(prefix.size()));
    return names;
}
void set_free_space(char16_t drive, std::size_t bytes) { world().drives[upper(drive)].free = bytes; }

void fire(const std::function<void()>& handler) {
    // Not a copy: the handler lives in its window, which outlives the event even when
    // the handler closes it.
    World& w = world();
    // The counter goes down in a destructor, so the closed windows are freed when the outermost
    // fire returns, even if the handler throws.
    struct Running {
        World& w;
        explicit Running(World& w) : w(w) { ++w.events_running; }
        ~Running() {
            if (--w.events_running == 0) w.closed.clear();
        }
    } running(w);
    dispatch_event(handler);
}

std::vector<Text> folder_changes() { return world().folder_changes; }
std::vector<Launch> launches() { return world().launches; }
std::vector<Message> messages() { return world().messages; }
bool busy() { return world().busy > 0; }
std::vector<BusyAt> busy_at() { return world().busy_at; }

// The first match in back-to-front order.
Window* find_window(const Text& name) {
    for (const auto& window : world().windows)
        if (window->design.name == name) return window.get();
    return nullptr;
}

Control* find_control(const Window* window, const Text& name) {
    for (const auto& control : window->controls)
        if (control->name == name) return control.get();
    return nullptr;
}

std::vector<const Window*> windows() {
    std::vector<const Window*> open;
    for (const auto& window : world().windows) open.push_back(window.get());
    return open;
}

bool ended() { return world().ended; }

platform::Window* active_window() { return world().active; }

void resize_by(Window* window, int dx, int dy) {
    // Clamped at zero, then the resize event runs through fire, as an event would.
    window->outer.width = std::max(0, window->outer.width + dx);
    window->outer.height = std::max(0, window->outer.height + dy);
    fire(window->events.resize);
}

}  // namespace fake
