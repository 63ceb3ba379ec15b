// File names between the program's UTF-16 and the file system's bytes.
#pragma once

#include <string>
#include <string_view>

#include "text/codec.h"
#include "platform/platform.h"

namespace platform::posix {

// Names are UTF-8 whatever the locale, as Qt 6 (which lists the folders) reads them; a
// byte that is not UTF-8 travels as its lone surrogate, so every name can be reached.
inline const std::string name_charset = "UTF-8";

inline Text from_native_name(std::string_view bytes) { return text::decode(bytes, name_charset); }

// False for a name the file system cannot hold (a lone surrogate that carries no byte,
// a NUL).
inline bool to_native_name(const Text& name, std::string& bytes) {
    bytes.clear();
    return name.find(u'\0') == Text::npos && text::encode(name, name_charset, bytes);
}

}  // namespace platform::posix
