#include "platform/win32/system_calls.h"

namespace platform::win32::system {

BOOL replace_file(const wchar_t* replaced, const wchar_t* replacement, const wchar_t* backup) {
    return ReplaceFileW(replaced, replacement, backup, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr);
}

}  // namespace platform::win32::system
