// The save's plan, once, over the host's steps (platform.h). What it guarantees, whatever
// step fails, whenever the program is killed or the power goes:
//
//  1. Old or new, never a part: the file holds its old bytes or the new ones. Beside, the
//     new content is whole and flushed before one rename puts it in the file's place.
//  2. The old bytes are whole somewhere at every moment: in the file until the rename; in
//     place, in memory and in a copy in the user's cache folder before a byte of the file
//     changes, put back on any failure; the copy stays wherever they could not be.
//  3. Nothing is truncated first: in place, what the new text needs beyond the old end is
//     written first, so a disk without room says so before a byte of the old changes.
//  4. The file stays the file it was: one with other names or another owner is written in
//     place; a new file gets the old one's identity (owner, mode, attributes) while it is
//     still open and before the rename, or the save is made in place instead.
//  5. Only the file found when the save began is touched: every step works in the folder
//     held open then, and the file's identity is checked again before it is replaced or
//     written over.
//  6. A temp is no one else's: readable by its creator alone until it is the file, under a
//     name drawn from the system's random source, made only where no file has that name.
//  7. Nothing of the save is left behind: a temp that did not become the file goes on every
//     way out, running out of memory included; the kept copy goes once it is not needed.
//  8. A failure says why its own step failed, asked of the host right after that step.
//
// Invariants 4 and 1 are also held by the types: giving the identity takes the temp while
// it is open, and only a closed temp can be put in place.
#include "core/files.h"

#include <algorithm>

namespace core {

namespace {

using platform::FileStatus;
using platform::Text;

// A save that stops at a step that failed: why, asked of the host right after the step,
// before anything is cleaned up or put back (8).
FileStatus step_failed(platform::Failure* why) {
    if (why) *why = platform::last_failure();
    return FileStatus::cannot_write;
}

// A copy of the old bytes of a file written in place, in the user's cache folder, named
// after the file, so that a kill part-way loses nothing (2). Nothing when none can be made;
// the folder for it, when that is what could not be made, in `unmade_folder`.
std::optional<platform::ClosedTemp> keep_a_copy(const Text& target, std::string_view old, Text* unmade_folder) {
    Text wanted;
    const Text folder = platform::kept_copies_folder(&wanted);
    if (folder.empty()) {
        if (unmade_folder) *unmade_folder = wanted;
        return std::nullopt;
    }
    const std::size_t separator = target.rfind(platform::path_separator());
    const Text base = folder + platform::path_separator() +
                      target.substr(separator == Text::npos ? 0 : separator + 1).substr(0, 200) + u".";
    // A number tells copies apart: another save's, or one a kill left.
    for (int number = 1; number <= 1000; ++number) {
        const std::string digits = std::to_string(number);
        platform::OpenTemp copy;
        if (!platform::create_private(base + Text(digits.begin(), digits.end()) + u".old", copy)) continue;
        if (!platform::write_at(*copy.file, 0, old) || !platform::flush_file(*copy.file)) return std::nullopt;
        return platform::close_temp(std::move(copy));
    }
    return std::nullopt;
}

// Writes over the file where it is (2, 3): for a file that must stay the one file it is
// (other hard links, another owner) or a folder that takes no new file. Any failure puts
// back the old bytes that were overwritten and the old length; a kill, or a failure that
// cannot be put right, leaves the copy.
FileStatus write_in_place(const platform::SaveTarget& target, std::string_view bytes, platform::Failure* why,
                          Text* unmade_folder) {
    platform::File file = platform::open_in_place(target);
    if (!file) return step_failed(why);
    const std::optional<std::string> old = platform::read_whole(*file);
    if (!old) return step_failed(why);
    std::optional<platform::ClosedTemp> copy = keep_a_copy(target.path, *old, unmade_folder);
    if (!copy) return step_failed(why);

    const std::size_t head = std::min(old->size(), bytes.size());
    std::size_t overwritten = 0;
    const bool written = platform::write_at(*file, old->size(), bytes.substr(head)) &&
                         platform::write_at(*file, 0, bytes.substr(0, head), &overwritten) &&
                         platform::set_file_length(*file, bytes.size()) && platform::flush_file(*file);
    if (written) {
        if (platform::close_file(std::move(file))) return FileStatus::ok;  // the copy goes with `copy` (7)
        // Its last data failed as it closed: what reached it is not known, the copy is.
        const FileStatus status = step_failed(why);
        copy->keep();
        return status;
    }
    const FileStatus status = step_failed(why);
    const bool put_back = platform::write_at(*file, 0, std::string_view(*old).substr(0, overwritten)) &&
                          platform::set_file_length(*file, old->size()) && platform::flush_file(*file) &&
                          platform::close_file(std::move(file));
    if (!put_back) copy->keep();
    return status;
}

}  // namespace

FileStatus save_file(const Text& name, std::string_view bytes, platform::Failure* why, Text* unmade_folder) {
    const std::optional<platform::SaveTarget> target = platform::save_target(name);
    if (!target) return step_failed(why);
    // A file that must stay the one file it is (4): every name of it sees the new text,
    // and its owner and rights stay as they are.
    if (target->exists && (target->links > 1 || target->other_owner)) return write_in_place(*target, bytes, why, unmade_folder);

    // The new content beside the old file (1, 6), removed on every way out but the one
    // where it became the file (7).
    platform::OpenTemp temp;
    switch (platform::create_beside(*target, target->exists, temp)) {
        case platform::Made::made: break;
        case platform::Made::folder_takes_none:
            // The old file can still be written over; a new one cannot be made at all.
            return target->exists ? write_in_place(*target, bytes, why, unmade_folder) : step_failed(why);
        case platform::Made::failed: return step_failed(why);
    }
    if (!platform::write_at(*temp.file, 0, bytes) || !platform::flush_file(*temp.file)) return step_failed(why);
    // Only now, the content whole, does it get the old file's rights and owner (4).
    if (target->exists && !platform::give_identity(temp, *target)) {
        temp = {};
        return write_in_place(*target, bytes, why, unmade_folder);
    }
    std::optional<platform::ClosedTemp> closed = platform::close_temp(std::move(temp));
    if (!closed) return step_failed(why);
    switch (platform::put_in_place(*closed, *target)) {
        case platform::Placed::done: platform::flush_folder(*target); return FileStatus::ok;
        case platform::Placed::untouched:
            if (!target->exists) return step_failed(why);
            // It cannot be replaced (another program holds it open): over its old content.
            closed.reset();
            return write_in_place(*target, bytes, why, unmade_folder);
        case platform::Placed::failed: break;
    }
    return step_failed(why);
}

}  // namespace core
