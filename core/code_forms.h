// Code page 932 holds some characters at two or three codes (NEC row 13, the IBM
// extensions); decoding shows the character, encoding gives its usual code. The codes a
// file had belong to the lines they were read from: at save, a line whose text equals a
// line that was read (lines paired in order, as a line diff pairs them) is written with
// that line's codes; a new or changed line gets the usual codes. So an unchanged text comes
// back byte for byte, and an edit changes no byte of a line it did not touch.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/codec.h"

namespace core {

class CodeForms {
public:
    CodeForms() = default;  // new text: usual codes everywhere
    // The forms of `text`, from the unusual codes its decoding met (in text order).
    CodeForms(std::u16string_view text, const std::vector<DuplicateCodeAt>& unusual);

    bool empty() const { return lines_.empty(); }

    // Appends `text` encoded in `charset`, each line that pairs with a line read at that
    // line's codes. False, with `out` as it was, when a character cannot be held.
    bool encode(std::u16string_view text, const std::string& charset, std::string& out) const;

private:
    struct Line {
        std::size_t index;   // among the lines read
        std::u16string text;
        std::vector<DuplicateCodeAt> codes;  // `at` within the line
    };
    std::vector<std::uint64_t> hashes_;  // of every line read, to pair them with a new text's
    std::vector<Line> lines_;            // the lines that held unusual codes, in order
};

}  // namespace core
