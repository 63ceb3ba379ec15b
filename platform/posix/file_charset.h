// The character set of file contents, shared by the product's (file_charset.cpp) and the
// one test programs link in its place (testing.cpp).
#pragma once

#include <string>

namespace platform::posix {

// The charset new text is written in, and a file is first read in: the locale's, asked
// each time (cheap next to a file, and a locale set after start-up is followed).
std::string file_charset();

}  // namespace platform::posix
