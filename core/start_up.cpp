#include "core/start_up.h"

#include "core/messages.h"
#include "core/settings.h"
#include "core/state.h"
#include "platform/platform.h"

namespace core {

void start_up() {
    // Out of memory in any later event: the user is told, and the program goes on.
    platform::set_out_of_memory_handler([] { show_message(Text(messages::out_of_memory)); });
    state.start_folder = platform::current_folder();
    state.source_path.clear();
    state.compiler_path.clear();
    state.source_encoding = {};

    read_settings();
}

}  // namespace core
