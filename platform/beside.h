// How writing a file's new content beside it went: the one word set of every backend's
// all-or-nothing replace.
#pragma once

namespace platform {

enum class Beside {
    done,      // the new content is written whole beside the file (and, where the backend
               // says so, already in its place)
    failed,    // it could not be written whole; nothing is left behind
    not_here,  // nothing can be made beside this file: write it in place, the old bytes kept
};

}  // namespace platform
