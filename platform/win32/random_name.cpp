// Names no one can guess, from the system's random source.
#include "platform/win32/backend.h"

#include <ntsecapi.h>

namespace platform::win32 {

Text random_letters(std::size_t count) {
    static constexpr char16_t letters[] = u"abcdefghijklmnopqrstuvwxyz234567";
    std::string bytes(count, '\0');
    // RtlGenRandom (advapi32's SystemFunction036): the system's random source since XP,
    // without loading the cryptography providers. Should it fail, the name is still made
    // only where no file has it (CREATE_NEW), and drawn again on a clash.
    RtlGenRandom(bytes.data(), static_cast<ULONG>(bytes.size()));
    Text name;
    for (char c : bytes) name += letters[static_cast<unsigned char>(c) % 32];
    return name;
}

}  // namespace platform::win32
