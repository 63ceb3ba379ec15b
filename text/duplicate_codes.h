// Code page 932 holds some characters at two or three codes (NEC row 13, the IBM
// extensions); decoding shows the character, encoding gives its usual code. The codes a
// file had belong to the lines they were read from, so that an unchanged text comes back
// byte for byte, an edit changes no byte of a line it did not touch, and a changed line
// keeps the codes of the characters before and after the part that changed.
//
// Lines end at CR LF, a lone CR or a lone LF, as the editor shows them. At save, the lines
// read are paired with the new text's as a line diff pairs them, in O(n log n) for n lines
// (and time linear in the text besides):
//  1. the lines both texts begin with and end with are the same lines;
//  2. in between, of the lines that occur once in each text, the longest run that keeps
//     their order pairs up (patience sorting; of runs as long, the one that starts first);
//  3. between two such pairs, the equal lines the stretch begins and ends with pair up,
//     then each line read pairs with the next equal line of the new text (one pointer per
//     text, which only moves forward);
//  4. what is left between two pairs are changed lines: line for line where their number
//     stayed, else the stretch as one run of characters (a line joined or split).
// A paired line, or a stretch, keeps the codes of the characters both its old and its new
// text begin with and end with: those the edit did not touch. New and moved characters get
// the usual code, and so does every character of a line whose bytes would not read back as
// it. A file of usual codes keeps nothing and costs nothing; one with duplicate codes keeps a
// hash and a length of every line, and the lines that hold such codes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "text/codec.h"

namespace text {

class DuplicateCodes {
public:
    DuplicateCodes() = default;  // new text: usual codes everywhere
    // The duplicate codes of `text`, as its decoding met them (in text order).
    DuplicateCodes(std::u16string_view text, const std::vector<DuplicateCodeAt>& met);

    bool empty() const { return lines_.empty(); }

    // Appends `text` encoded in `charset`, the characters of the lines read that the edit
    // did not touch at their codes. False, with `out` as it was, when a character cannot
    // be held.
    bool encode(std::u16string_view text, const std::string& charset, std::string& out) const;

private:
    struct Line {
        std::size_t index;               // among the lines read
        std::size_t text_end, code_end;  // in texts_ and codes_; each starts where the previous ends
    };
    void keep_untouched(std::size_t old_begin, std::size_t old_end, std::u16string_view now, std::size_t now_at,
                        std::size_t& next_line, std::vector<DuplicateCodeAt>& kept) const;
    std::u16string_view text_of(std::size_t line) const;

    std::vector<std::uint64_t> hashes_;         // of every line read, to pair them with a new text's
    std::vector<std::uint32_t> lengths_;        // of every line read
    std::vector<Line> lines_;                   // the lines that held duplicate codes, in order
    std::u16string texts_;                      // their texts, one after another
    std::vector<DuplicateCodeAt> codes_;  // their codes, `at` within the line
};

}  // namespace text
