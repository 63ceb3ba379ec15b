// Why a call failed, in platform.h's words: the one place where GetLastError becomes a
// Reason.
#include "platform/win32/backend.h"

namespace platform {

namespace {

// Each thread keeps its own last failure, so a failure recorded on one thread never replaces the
// one another thread reads.
thread_local Failure last;

}  // namespace

namespace win32 {

// Many system codes fold into one Reason, for example ERROR_PATH_NOT_FOUND and ERROR_BAD_NETPATH
// both into not_found. Any code not listed becomes other.
Reason reason_of(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND: case ERROR_PATH_NOT_FOUND: case ERROR_INVALID_NAME: case ERROR_BAD_NETPATH:
        case ERROR_INVALID_DRIVE:
            return Reason::not_found;
        case ERROR_ACCESS_DENIED: return Reason::no_access;
        case ERROR_DISK_FULL: case ERROR_HANDLE_DISK_FULL: return Reason::disk_full;
        case ERROR_SHARING_VIOLATION: case ERROR_LOCK_VIOLATION: return Reason::in_use;
        case ERROR_WRITE_PROTECT: return Reason::read_only;
        case ERROR_FILE_TOO_LARGE: return Reason::too_large;
        case ERROR_SEM_TIMEOUT: case ERROR_NETNAME_DELETED: return Reason::not_answering;
        default: return Reason::other;
    }
}

// This always returns false, so a caller can record why and report failure in one return
// statement.
bool failed(const Failure& why) {
    last = why;
    return false;
}

bool failed_with(DWORD error) { return failed({reason_of(error), static_cast<int>(error)}); }

// Code 0 marks a failure with no system error behind it.
bool failed_because(Reason reason) { return failed({reason, 0}); }

}  // namespace win32

Failure last_failure() { return last; }

Text error_words(int error) {
    // In the user's language, as Windows words it.
    wchar_t* words = nullptr;
    // Language 0 lets the system pick. The buffer is allocated by FormatMessageW and must go back
    // through LocalFree. A code the system has no message for yields empty text.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(error), 0, reinterpret_cast<wchar_t*>(&words), 0, nullptr);
    if (length == 0 || !words) return {};
    Text text = win32::text_of(words, length);
    LocalFree(words);
    return text;
}

}  // namespace platform
