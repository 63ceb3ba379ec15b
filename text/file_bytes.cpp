#include "text/file_bytes.h"

#include <cstdint>

#if defined(__unix__) || defined(__APPLE__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace text {

namespace {
// Below this a file's memory is not worth a huge page of 2 MB.
[[maybe_unused]] constexpr std::uintptr_t huge_from = 4 << 20;
}  // namespace

// Built as C++23 where the library has resize_and_overwrite: the room is not cleared
// before the file fills it.
FileBytes::FileBytes(std::size_t room) : room_(room) {
#ifdef __cpp_lib_string_resize_and_overwrite
    storage_.resize_and_overwrite(room, [room](char16_t*, std::size_t) { return room; });
#else
    storage_.resize(room);
#endif
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    // A large file's memory in huge pages where the system gives them on request: faulting
    // it in 4 KB at a time cost more than reading and decoding the file together.
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto begin = (reinterpret_cast<std::uintptr_t>(storage_.data()) + page - 1) / page * page;
    const auto end = reinterpret_cast<std::uintptr_t>(storage_.data() + storage_.size()) / page * page;
    if (end > begin && end - begin >= huge_from) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#if defined(MADV_POPULATE_WRITE)
    // A smaller one faulted in by one call (Linux 5.14 on; older ones refuse it, harmlessly):
    // the read and the decode write all of it.
    else if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#endif
#endif
}

void FileBytes::give_back_spare_room([[maybe_unused]] std::u16string& text) {
#if defined(__unix__) || defined(__APPLE__)
    // Whole pages past the text (and its terminator) are dropped: they read as zeros
    // should the string ever use them again.
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto used_end = reinterpret_cast<std::uintptr_t>(text.data() + text.size() + 1);
    const auto room_end = reinterpret_cast<std::uintptr_t>(text.data() + text.capacity());
    const std::uintptr_t first_free = (used_end + page - 1) / page * page;
    if (room_end > first_free + page)
        ::madvise(reinterpret_cast<void*>(first_free), (room_end - first_free) / page * page, MADV_DONTNEED);
#endif
}

}  // namespace text
