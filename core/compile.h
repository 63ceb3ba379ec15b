// The compile and command prompt commands.
#pragma once

#include <string_view>

namespace core {

// Saves the editor text to the current source and starts the compiler on it.
void compile_current(std::u16string_view editor_text);

// Opens a command prompt in the compiler's folder.
void open_prompt();

}  // namespace core
