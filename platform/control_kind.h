// The kinds of control platform.h creates, one for each create_ function: each backend's
// Control records which it is. Backends only; core/ and ui/ never see it.
#pragma once

namespace platform {

enum class ControlKind { text_box, button, drive_list, folder_list, file_list };

}  // namespace platform
