#include "core/save.h"

#include <algorithm>

namespace core {

namespace {

using platform::FileStatus;
using platform::Text;

// A save that stops at a step that failed: why, asked of the host right after the step,
// before anything is cleaned up or put back.
FileStatus step_failed(platform::Failure* why) {
    if (why) *why = platform::last_failure();
    return FileStatus::cannot_write;
}

// A copy of the old bytes of a file written in place, in the user's cache folder, named
// after the file, so that a kill part-way loses nothing. False when none can be made; the
// folder for it, when that is what could not be made, in `unmade_folder`.
bool keep_a_copy(const Text& target, std::string_view old, platform::TempFile& copy, Text* unmade_folder) {
    Text wanted;
    const Text folder = platform::kept_copies_folder(&wanted);
    if (folder.empty()) {
        if (unmade_folder) *unmade_folder = wanted;
        return false;
    }
    const std::size_t separator = target.rfind(platform::path_separator());
    const Text base = folder + platform::path_separator() +
                      target.substr(separator == Text::npos ? 0 : separator + 1).substr(0, 200) + u".";
    // A number tells copies apart: another save's, or one a kill left.
    for (int number = 1; number <= 1000; ++number) {
        const std::string digits = std::to_string(number);
        if (!platform::create_private(base + Text(digits.begin(), digits.end()) + u".old", copy)) continue;
        return platform::write_at(copy.file, 0, old) && platform::flush_file(copy.file) &&
               platform::close_file(copy.file);
    }
    return false;
}

// Writes over the file where it is: for a file that must stay the one file it is (other
// hard links, another owner) or a folder that takes no new file. Before a byte of it
// changes, its old bytes are kept, in memory and in a copy in the user's cache folder.
// What the new text needs beyond the old end is written first, so that a disk without room
// says so before a byte of the old changes; then the old bytes are written over. Any
// failure puts back the old bytes that were overwritten and the old length; a kill, or a
// failure that cannot be put right, leaves the copy.
FileStatus write_in_place(const platform::SaveTarget& target, std::string_view bytes, platform::Failure* why,
                          Text* unmade_folder) {
    platform::OpenFile file = platform::open_in_place(target);
    if (!file.is_open()) return step_failed(why);
    const std::optional<std::string> old = platform::read_whole(file);
    if (!old) return step_failed(why);
    platform::TempFile copy;
    if (!keep_a_copy(target.path, *old, copy, unmade_folder)) return step_failed(why);

    const std::size_t head = std::min(old->size(), bytes.size());
    std::size_t overwritten = 0;
    const bool written = platform::write_at(file, old->size(), bytes.substr(head)) &&
                         platform::write_at(file, 0, bytes.substr(0, head), &overwritten) &&
                         platform::set_file_length(file, bytes.size()) && platform::flush_file(file);
    if (written && platform::close_file(file)) return FileStatus::ok;  // the copy goes with `copy`
    const FileStatus status = step_failed(why);
    // Closed (its last data failed at the close): the copy holds the old bytes.
    copy.keep = !file.is_open() || !platform::write_at(file, 0, std::string_view(*old).substr(0, overwritten)) ||
                !platform::set_file_length(file, old->size()) || !platform::flush_file(file) ||
                !platform::close_file(file);
    return status;
}

}  // namespace

FileStatus save_file(const Text& name, std::string_view bytes, platform::Failure* why, Text* unmade_folder) {
    const std::optional<platform::SaveTarget> target = platform::save_target(name);
    if (!target) return step_failed(why);
    // A file that must stay the one file it is: every name of it sees the new text, and
    // its owner and rights stay as they are.
    if (target->exists && (target->links > 1 || target->other_owner)) return write_in_place(*target, bytes, why, unmade_folder);

    // The new content beside the old file, readable by us alone until it is the file,
    // flushed to the disk, then put in the old one's place at once: a failure part-way, a
    // kill or a power cut leaves the old file or the new one, never a part. The temp goes
    // on every way out but the one where it became the file.
    platform::TempFile temp;
    switch (platform::create_beside(*target, target->exists, temp)) {
        case platform::Made::made: break;
        case platform::Made::folder_takes_none:
            // The old file can still be written over; a new one cannot be made at all.
            return target->exists ? write_in_place(*target, bytes, why, unmade_folder) : step_failed(why);
        case platform::Made::failed: return step_failed(why);
    }
    if (!platform::write_at(temp.file, 0, bytes) || !platform::flush_file(temp.file)) return step_failed(why);
    // Only now, the content whole, does it get the old file's rights and owner.
    if (target->exists && !platform::give_identity(temp.file, *target)) {
        platform::discard(temp);
        return write_in_place(*target, bytes, why, unmade_folder);
    }
    if (!platform::close_file(temp.file)) return step_failed(why);
    switch (platform::put_in_place(temp, *target)) {
        case platform::Placed::done: platform::flush_folder(*target); return FileStatus::ok;
        case platform::Placed::untouched:
            if (!target->exists) return step_failed(why);
            // It cannot be replaced (another program holds it open): over its old content.
            platform::discard(temp);
            return write_in_place(*target, bytes, why, unmade_folder);
        case platform::Placed::failed: break;
    }
    return step_failed(why);
}

}  // namespace core
