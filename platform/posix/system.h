// What each POSIX system gives in a way of its own: platform/linux/ gives it on Linux; a
// port to another system gives these, by the same names, and uses the rest of posix/.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform::posix {

// A folder held open to work in, asking no right to read it (O_PATH on Linux), opened as
// `name` in the folder `at` (AT_FDCWD: the working folder); links in its last part are not
// followed unless `follow_link`. -1, with errno, when it cannot be (mount_table.cpp's
// neighbour: linux/folders.cpp).
int hold_folder(int at, const char* name, bool follow_link);

// The text of the mount table (/proc/self/mounts on Linux); empty when it cannot be read.
std::string mount_table_text();
// The mount points that text names, "/" first (see mounts.h: mount_points).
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

}  // namespace platform::posix
