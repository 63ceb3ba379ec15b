#include "core/folders.h"

#include "core/messages.h"
#include "core/state.h"
#include "platform/platform.h"

namespace core {

namespace {

// A folder that merely cannot be entered (missing, no rights) is left as it is; one that
// does not answer is told, once the host has given up waiting on it.
bool enter(const Text& folder) {
    if (platform::set_current_folder(folder)) return true;
    const platform::Failure why = platform::last_failure();
    if (why.reason != platform::Reason::not_answering) return true;
    show_message(messages::cannot_open_folder(folder, why));
    return false;
}

}  // namespace

bool enter_folder_of(std::u16string_view path) {
    // Characters, not bytes: a Shift_JIS character ending in 0x5C is never a separator.
    const auto last = path.rfind(platform::path_separator());
    if (path.empty() || last == std::u16string_view::npos) return true;
    return enter(Text(path.substr(0, last)));
}

void return_to_start_folder() { enter(state.start_folder); }

}  // namespace core
