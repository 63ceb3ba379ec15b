// Code page 932 holds some characters at two or three codes (NEC row 13, the NEC-selected
// IBM extensions, the IBM extensions). Decoding shows the character; encoding gives its
// usual code, so a file that used another one would change on save. This module keeps
// the codes a text had, so both codecs (Windows' and iconv's) write them back.
//
// The rule, one for both codecs: for each character that appeared in the file in a form
// other than its usual one, the codes of all its occurrences are remembered in order; the
// k-th occurrence written gets the k-th remembered code, later ones the usual code. An
// unchanged text thus comes back byte for byte, even where one file mixes two forms of one
// character; text typed new gets the usual form. Nothing is remembered for a file that
// uses usual forms only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/escaped_bytes.h"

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

// The forms to remember for `text`, decoded from `bytes`. Call it once a decoder has met
// a duplicate code; it walks both again.
std::vector<std::uint16_t> remember_forms(std::string_view bytes, std::u16string_view text);

// Notes, while a decoder runs, the code of every character that has more than one, so no
// second walk over the bytes is needed (a decoder that reuses its input's memory has none).
class FormRecorder {
public:
    void note(char16_t character, std::uint16_t code) {
        if (has_duplicates(character)) seen_.emplace_back(character, code);
    }
    // The forms to remember (empty when every code noted was the usual one).
    std::vector<std::uint16_t> forms() const;

private:
    static bool has_duplicates(char16_t character);
    std::vector<std::pair<char16_t, std::uint16_t>> seen_;
};

// Writes the remembered forms back into text encoded with usual codes, piece by piece.
class FormWriter {
public:
    explicit FormWriter(const std::vector<std::uint16_t>& forms);
    bool empty() const { return queues_.empty(); }
    // `bytes` holds exactly `text` encoded in code page 932 with usual codes; each
    // remembered character's code is replaced in place (the same two bytes wide).
    void restore(std::u16string_view text, char* bytes, std::size_t size);

private:
    struct Queue {
        char16_t character;
        std::uint16_t usual;
        std::vector<std::uint16_t> codes;
        std::size_t next = 0;
    };
    std::vector<Queue> queues_;  // by character
};

}  // namespace platform::cp932
