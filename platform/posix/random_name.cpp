#include "platform/posix/random_name.h"

#include <unistd.h>

namespace platform::posix {

std::optional<std::string> random_letters(std::size_t count) {
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyz234567";
    std::string bytes(count, '\0');
    // getentropy gives at most 256 bytes a call, from the kernel's random source.
    for (std::size_t done = 0; done < count; done += 256) {
        const std::size_t part = count - done < 256 ? count - done : 256;
        if (::getentropy(bytes.data() + done, part) != 0) return std::nullopt;
    }
    for (char& c : bytes) c = letters[static_cast<unsigned char>(c) % 32];
    return bytes;
}

}  // namespace platform::posix
