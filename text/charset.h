// The character set a source file is read in: decided once, from its bytes, when it is
// opened, and kept for its save.
#pragma once

#include <string>
#include <string_view>

namespace text {

// On a host whose character set is UTF-8 a source may be UTF-8, EUC-JP or code page 932
// (what this program's users have from Windows):
// - pure ASCII is the host's;
// - valid UTF-8 is UTF-8, unless its only non-ASCII sequences are two-byte pairs that
//   also read as half-width katakana in code page 932 and not all of them are Latin
//   letters or signs (up to U+024F): ﾏｲﾅｽ is valid UTF-8 by chance, café is not katakana.
//   So is UTF-8 with a few stray bytes (kept as they are) among many sequences of three
//   or four bytes;
// - EUC-JP but for a few stray bytes is EUC-JP, unless its characters could all be pairs
//   of half-width katakana in code page 932 and fewer than a quarter of them are kana;
// - anything else is code page 932.
// On a host whose character set is code page 932 (Japanese Windows), UTF-8 is told by the
// same test (a byte order mark is a sequence of three bytes: it is kept as U+FEFF, so the
// save writes it back), and everything else is the host's: Shift_JIS and new files alike.
// Any other host reads every source in its own character set.
std::string source_charset(std::string_view bytes, const std::string& host);

bool is_utf8(std::string_view charset);

// Whether `bytes` are UTF-16 (or UTF-32), which is no source's character set here: they
// begin with a byte order mark (FF FE, FE FF), or their start holds a zero byte at every
// other place, or nearly, as UTF-16 writes ASCII. Only the start is looked at.
bool is_utf16(std::string_view bytes);

}  // namespace text
