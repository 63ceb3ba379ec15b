#include "core/state.h"

#include "core/messages.h"
#include "core/settings.h"
#include "platform/platform.h"

namespace core {

ProgramState state;
Text prompt_program;

void show_message(const Text& text) {
    platform::show_message(Text(program_title), text);
}

void start_up() {
    // Out of memory in any later event: the user is told, and the program goes on.
    platform::set_out_of_memory_handler([] { show_message(Text(messages::out_of_memory)); });
    state.start_folder = platform::current_folder();
    state.source_path.clear();
    state.compiler_path.clear();
    state.source_encoding = {};

    read_settings();
}

void enter_folder_of(std::u16string_view path) {
    // Characters, not bytes: a Shift_JIS character ending in 0x5C is never a separator.
    const auto last = path.rfind(platform::path_separator());
    if (path.empty() || last == std::u16string_view::npos) return;
    platform::set_current_folder(Text(path.substr(0, last)));
}

void return_to_start_folder() {
    platform::set_current_folder(state.start_folder);
}

}  // namespace core
