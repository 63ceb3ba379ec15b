// The system's words for errors and signals, as glibc gives them.
#include "platform/posix/system.h"

#include <string.h>

namespace platform::posix {

std::string error_words_of(int error) {
    // The GNU strerror_r: the words in the locale's language and character set, where the
    // system has them; thread-safe, unlike strerror.
    char buffer[256] = {};
    const char* words = ::strerror_r(error, buffer, sizeof buffer);
    return words ? std::string(words) : std::string();
}

std::string signal_name(int number) {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 32))
    if (const char* name = ::sigabbrev_np(number)) return std::string("SIG") + name;
#endif
    (void)number;
    return {};
}

}  // namespace platform::posix
