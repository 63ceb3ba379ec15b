// The start-up, run once from the main window's Load before the window first shows.
#pragma once

namespace core {

// Records the start folder, empties the paths and reads the compiler's path from the
// settings file (core/settings.h), or reminds the user to set it up.
void start_up();

}  // namespace core
