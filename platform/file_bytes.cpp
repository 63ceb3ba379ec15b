#include "platform/file_bytes.h"

namespace platform {

// Built as C++23 where the library has resize_and_overwrite: the room is not cleared
// before the file fills it.
FileBytes::FileBytes(std::size_t room, Room kind)
    : room_(room), offset_(kind == Room::for_text ? room : 0) {
    const std::size_t units = kind == Room::for_text ? room : (room + 1) / 2;
#ifdef __cpp_lib_string_resize_and_overwrite
    storage_.resize_and_overwrite(units, [units](char16_t*, std::size_t) { return units; });
#else
    storage_.resize(units);
#endif
}

}  // namespace platform
