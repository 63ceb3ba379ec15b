// The character set a source file is read in: decided once, from its bytes, when it is
// opened, and kept for its save.
#pragma once

#include <string>
#include <string_view>

namespace core {

// On a host whose character set is UTF-8 a source may be UTF-8 or code page 932 (what
// this program's users have from Windows):
// - valid UTF-8 holding a sequence of three or four bytes, or so but for a few stray bytes
//   (kept as they are), is UTF-8;
// - text whose only non-ASCII sequences are two-byte pairs that also read as half-width
//   katakana in code page 932 is code page 932 (ﾏｲﾅｽ is valid UTF-8 by chance);
// - pure ASCII is the host's;
// - anything else is code page 932.
// Any other host reads every source in its own character set.
std::string source_charset(std::string_view bytes, const std::string& host);

bool is_utf8(std::string_view charset);

}  // namespace core
