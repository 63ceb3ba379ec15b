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

#include "platform/cp932/duplicates.h"

namespace platform::codec {

// Decodes the whole of `bytes` in one pass. A charset iconv does not know is read as
// ASCII, every other byte escaped. In code page 932, `forms` (when given) receives the
// codes to remember for duplicated characters (platform/cp932), or stays empty.
std::u16string decode(std::string_view bytes, const std::string& charset,
                      std::vector<std::uint16_t>* forms = nullptr);

// Room for a file of up to `size` bytes that becomes its text in the same memory (code
// page 932 through the tables): a load needs no second buffer, nor its page faults.
// Other charsets are decoded from a copy.
class DecodeBuffer {
public:
    explicit DecodeBuffer(std::size_t size);
    char* bytes();  // where the file's bytes go: `size` of them
    // The text of the first `used` bytes, as decode gives it; the buffer is spent.
    std::u16string decode(std::size_t used, const std::string& charset, std::vector<std::uint16_t>* forms) &&;

private:
    std::u16string storage_;  // `size` units; the bytes fill its second half
    std::size_t size_;
};

// Appends `text` encoded in `charset` to `out`. Returns false, with `out` as it was, when
// the text holds a character the charset cannot hold exactly (a lone surrogate outside
// U+DC80..U+DCFF included, and one iconv would write as another character): nothing is
// ever replaced by a stand-in such as "?". In code page 932, `forms` puts back the codes
// remembered when the text was read.
bool encode(std::u16string_view text, const std::string& charset, std::string& out,
            cp932::FormWriter* forms = nullptr);

// True when `bytes` is well-formed UTF-8 (no overlong form, surrogate or code past
// U+10FFFF), as iconv's UTF-8 decoder takes it.
bool is_valid_utf8(std::string_view bytes);

// The character set of the user's locale (LC_CTYPE from the environment), as iconv names
// it: "UTF-8", "EUC-JP". UTF-8 in the C locale and where the locale is not installed.
std::string locale_charset();

}  // namespace platform::codec
