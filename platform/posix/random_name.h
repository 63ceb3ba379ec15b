// Names no one can guess, from the system's random source.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace platform::posix {

// `count` letters and digits (lower case: a name that differs only in case is the same
// name on some file systems), each of 5 random bits; nothing, with errno, when the
// system's random source cannot be read.
std::optional<std::string> random_letters(std::size_t count);

}  // namespace platform::posix
