// Code page 932 holds some characters at two or three codes (NEC row 13, the NEC-selected
// IBM extensions, the IBM extensions). Decoding shows the character; encoding gives its
// usual code. This table tells the codecs which codes are not the usual one, so that a
// decode can report them; which codes a save writes back is the core's rule.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "platform/escaped_bytes.h"
#include "platform/platform.h"

namespace platform::cp932 {

struct Duplicate {
    std::uint16_t code;       // lead byte << 8 | trail byte
    char16_t character;
    std::uint16_t usual;      // the code Windows and iconv write for the character
};

// The 398 codes that do not come back as themselves, by code.
std::span<const Duplicate> duplicates();

// Only these lead bytes start a duplicate code: a cheap test before the lookup.
inline bool may_start_duplicate(unsigned char lead) {
    return lead == 0x87 || lead == 0xED || lead == 0xEE || lead == 0xFA;
}

// The entry of a code that is not its character's usual one; nullptr for any other code.
const Duplicate* duplicate_at(std::uint16_t code);

// The bytes a character of decoded or typed text takes in code page 932: one for ASCII,
// an escaped byte (U+DC80..U+DCFF), half-width katakana and the single bytes Windows maps
// (0x80, 0xA0, 0xFD..0xFF); two for every other character.
inline std::size_t width_of(char16_t unit) {
    return unit <= 0x80 || escaped_bytes::is_escaped(unit) || (unit >= 0xFF61 && unit <= 0xFF9F) ||
                   (unit >= 0xF8F0 && unit <= 0xF8F3)
               ? 1
               : 2;
}

// The unusual codes of `text`, decoded from `bytes` in code page 932 (both walked side by
// side), for a decoder that did not note them as it ran.
std::vector<UnusualCode> unusual_codes(std::string_view bytes, std::u16string_view text);

}  // namespace platform::cp932
