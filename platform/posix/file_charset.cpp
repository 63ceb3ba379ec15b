// file_charset, alone in its file: a test program links testing.cpp's in its place (an
// object of its own is linked before this library is searched), so that it can read and
// write code page 932 in a UTF-8 locale. Nothing else may live here.
#include "platform/posix/file_charset.h"

#include "platform/iconv/codec.h"

namespace platform::posix {

std::string file_charset() { return codec::locale_charset(); }

}  // namespace platform::posix
