/*
 * Turns an errno into the user-facing Reason of platform.h and keeps, for each thread, the last
 * failure that posix code records for last_failure() to return. error_words decodes the system's
 * words for an errno in the locale's charset, and gives empty text when there are none.
 */
#include "platform/posix/backend.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "text/codec.h"

namespace platform {

namespace {

// thread_local, so a failure on one thread never overwrites what a caller on another thread reads.
thread_local Failure last;

}  // namespace

namespace posix {

Reason reason_of(int error) {
    switch (error) {
        case ENOENT: case ENOTDIR: return Reason::not_found;
        case EACCES: case EPERM: return Reason::no_access;
        case EISDIR: return Reason::folder;
        case ENXIO: case ENODEV: return Reason::device;
        case ENOSPC: case EDQUOT: return Reason::disk_full;
        case EFBIG: return Reason::too_large;
        case EROFS: return Reason::read_only;
        case ETXTBSY: case EBUSY: return Reason::in_use;
        case ETIMEDOUT: return Reason::not_answering;
        // Any errno not listed here maps to other.
        default: return Reason::other;
    }
}

void failed_with(int error) { last = {reason_of(error), error}; }
// An error of 0 marks a reason that has no errno behind it.
void failed_because(Reason reason) { last = {reason, 0}; }

}  // namespace posix

Failure last_failure() { return last; }

Text error_words(int error) {
    const std::string words = posix::error_words_of(error);
    if (words.empty()) return {};
    return text::decode(words, default_charset());
}

}  // namespace platform
