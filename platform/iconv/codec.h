// The host converter where iconv is the converter (POSIX, and the fake the tests run on):
// platform.h's host_decode and host_encode, and the locale's character set.
#pragma once

#include <string>

namespace platform::codec {

// The character set of the user's locale (LC_CTYPE from the environment), as iconv names
// it: "UTF-8", "EUC-JP". UTF-8 in the C locale and where the locale is not installed.
std::string locale_charset();

}  // namespace platform::codec
