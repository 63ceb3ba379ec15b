#include "core/folders.h"

#include "core/state.h"
#include "platform/platform.h"

namespace core {

void enter_folder_of(std::u16string_view path) {
    // Characters, not bytes: a Shift_JIS character ending in 0x5C is never a separator.
    const auto last = path.rfind(platform::path_separator());
    if (path.empty() || last == std::u16string_view::npos) return;
    platform::set_current_folder(Text(path.substr(0, last)));
}

void return_to_start_folder() { platform::set_current_folder(state.start_folder); }

}  // namespace core
