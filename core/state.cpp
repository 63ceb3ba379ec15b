#include "core/state.h"

#include "core/messages.h"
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

    const Text settings(settings_file_name);
    if (!platform::is_ordinary_file(settings)) {
        show_message(Text(messages::setup_reminder));
        return;
    }
    platform::ReadResult read = platform::read_text_file(settings, largest_source);
    if (read.status != platform::FileStatus::ok) {
        show_message(read.status == platform::FileStatus::cannot_open ? messages::cannot_open(settings)
                     : read.status == platform::FileStatus::too_large ? messages::too_large(settings)
                                                                       : messages::cannot_read(settings));
        return;
    }
    // The first line alone; a file edited elsewhere may end it with a bare LF.
    state.compiler_path = read.text.substr(0, read.text.find_first_of(u"\r\n"));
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

bool save_compiler_path(const Text& path) {
    const Text settings(settings_file_name);
    // Start-up reads an ordinary file only: a setting written into a hidden or system
    // mavo.ini would never be read again. Such a file is refused and left as it was
    // (Windows refuses the write itself; Wine and others would write over it). A limit of
    // 0 reads none of it: it only says whether the file is there.
    if (!platform::is_ordinary_file(settings) &&
        platform::read_text_file(settings, 0).status != platform::FileStatus::cannot_open) {
        show_message(messages::cannot_write(settings));
        return false;
    }
    if (!write_source(settings, path)) return false;
    state.compiler_path = path;
    return true;
}

}  // namespace core
