// Text conversion between a file's bytes and the program's UTF-16, with iconv.
//
// Lossless both ways: a byte that does not decode in the charset becomes the lone
// surrogate U+DC00 + byte (bytes 0x80..0xFF), and such a surrogate is written back as its
// byte. ASCII bytes decode in every charset the program meets (code page 932, UTF-8, the
// locale's); should one ever fail (a stateful charset), it is kept as the character itself.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace platform::codec {

// Decodes the whole of `bytes` in one pass. A charset iconv does not know is read as
// ASCII, every other byte escaped. In code page 932, `unusual` (when given) receives the
// codes met that are not their character's usual one (platform/cp932).
std::u16string decode(std::string_view bytes, const std::string& charset,
                      std::vector<UnusualCode>* unusual = nullptr);

// The same, from the memory the bytes lie in: code page 932 through the tables becomes its
// text in that memory; other charsets are decoded from it into new memory.
std::u16string decode(FileBytes&& bytes, const std::string& charset,
                      std::vector<UnusualCode>* unusual = nullptr);

// Appends `text` encoded in `charset` to `out`. Returns false, with `out` as it was, when
// the text holds a character the charset cannot hold exactly (a lone surrogate outside
// U+DC80..U+DCFF included, and one iconv would write as another character): nothing is
// ever replaced by a stand-in such as "?".
bool encode(std::u16string_view text, const std::string& charset, std::string& out);

// The character set of the user's locale (LC_CTYPE from the environment), as iconv names
// it: "UTF-8", "EUC-JP". UTF-8 in the C locale and where the locale is not installed.
std::string locale_charset();

}  // namespace platform::codec
