// Text between a file's bytes and the program's UTF-16, losslessly, with every rule of it
// in one place: the names of character sets, bytes that do not decode, code page 932's
// duplicate codes, and the check that encoded text reads back as itself; the character
// set a source is read in, and the duplicate codes kept by their lines. What the rest of the
// program uses of text/ is declared here (and in file_bytes.h, which this brings); the
// hosts implement host_converter.h.
//
// UTF-8 and code page 932 (the program's own) are converted here, code page 932 from one
// table made from the host's converter (text/cp932_table.inc), so every host reads and
// writes the same bytes; any other character set goes through the host's converter
// (text/host_converter.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "text/file_bytes.h"

namespace text {

using Text = std::u16string;

// ---- Character sets, by the names iconv and the hosts give them (without regard to case).

enum class Charset { utf8, cp932, other };

Charset charset_named(std::string_view name);

// ---- Bytes that do not decode: a byte 0x80..0xFF that is no character in the file's
// character set travels through the editor as the lone surrogate U+DC00 + byte (Python's
// "surrogateescape") and is written back as that same byte. A byte below 0x80 always
// decodes (should a stateful character set refuse one, it stays the character it is).

namespace escaped_bytes {
constexpr char16_t escape(unsigned char byte) { return static_cast<char16_t>(0xDC00 + byte); }
constexpr bool is_escaped(char16_t unit) { return unit >= 0xDC80 && unit <= 0xDCFF; }
constexpr char byte_of(char16_t unit) { return static_cast<char>(unit - 0xDC00); }
}  // namespace escaped_bytes

// ---- Walking bytes: what the decoder and the character-set rule both read the same way.

namespace walk {

// The ASCII run at `in`, skipped eight bytes at a time (the bulk of a source file): where
// the first byte 0x80 or above lies, or `end`.
inline const unsigned char* past_ascii(const unsigned char* in, const unsigned char* end) {
    while (end - in >= 8) {
        std::uint64_t eight;
        std::memcpy(&eight, in, 8);
        if ((eight & 0x8080808080808080u) != 0) break;
        in += 8;
    }
    while (in < end && *in < 0x80) ++in;
    return in;
}

// The length of the valid UTF-8 sequence of two to four bytes at `in` (whose first byte is
// 0x80 or above), or 0: no overlong form, surrogate or code past U+10FFFF is valid.
inline int utf8_sequence(const unsigned char* in, const unsigned char* end) {
    const unsigned char b = *in;
    int length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the second byte's range
    if (b >= 0xC2 && b <= 0xDF) {
        length = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3;
        if (b == 0xE0) low = 0xA0;   // overlong
        if (b == 0xED) high = 0x9F;  // surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4;
        if (b == 0xF0) low = 0x90;   // overlong
        if (b == 0xF4) high = 0x8F;  // past U+10FFFF
    }
    if (length == 0 || end - in < length || in[1] < low || in[1] > high) return 0;
    for (int i = 2; i < length; ++i)
        if ((in[i] & 0xC0) != 0x80) return 0;
    return length;
}

}  // namespace walk

// ---- Code page 932's duplicate codes. Some characters have two or three codes (NEC row
// 13, the NEC-selected IBM extensions, the IBM extensions); decoding shows the character,
// encoding gives its usual code. A duplicate code is one that is not its character's usual
// one: which of them a save writes back is core/duplicate_codes' rule.

struct DuplicateCode {
    std::uint16_t code;  // lead byte << 8 | trail byte
    char16_t character;
    std::uint16_t usual;  // the code encoding gives the character
};

// All of them, by code.
std::span<const DuplicateCode> duplicate_codes();
// The entry of `code`; nullptr for any code that is not a duplicate.
const DuplicateCode* duplicate_code(std::uint16_t code);

// A duplicate code that decoding met: the character at `at` of the text was read from it.
struct DuplicateCodeAt {
    std::size_t at;
    std::uint16_t code;
};

// ---- Conversion

// Decodes `bytes` in `charset` (from the memory they lie in, where the text can take that
// memory over). Every byte is kept: one that does not decode is escaped. Line ends stay as
// they are. In code page 932, `duplicates` (when given) receives the duplicate codes met,
// in text order.
Text decode(text::FileBytes&& bytes, const std::string& charset,
            std::vector<DuplicateCodeAt>* duplicates = nullptr);
Text decode(std::string_view bytes, const std::string& charset,
            std::vector<DuplicateCodeAt>* duplicates = nullptr);

// Appends `text` encoded in `charset`: each character at its usual code, each escaped byte
// as that byte. False, with `out` as it was, when the bytes would not read back as `text`:
// a character the character set cannot hold exactly (nothing is ever written as a stand-in
// or as another character), a lone surrogate, or an escaped byte that would join its
// neighbours into a character.
bool encode(std::u16string_view text, const std::string& charset, std::string& out);

// The same, with each character at a place `codes` names (in order, within `text`) written
// at that code, as the file had it; should the bytes not read back as `text` so (a carried
// byte beside a kept code can join it), the whole text gets the usual codes instead.
bool encode_keeping(std::u16string_view text, std::span<const DuplicateCodeAt> codes, const std::string& charset,
                    std::string& out);

// Whether code page 932 has a code for the character `unit` (a lone surrogate has none).
bool cp932_holds(char16_t unit);

// ---- What a character set cannot hold, told to the user (text/unencodable.cpp)

// A character of a text that a character set cannot hold.
struct Unencodable {
    std::size_t line = 0, column = 0;  // from 1: lines end at CR LF, CR or LF; columns count characters
    char32_t character = 0;
    // The character has no code of its own there; else it has one, but the bytes it gives
    // join a byte carried before it (one that did not decode) into another character.
    bool alone = true;
};

// Every character that makes encode() of a text fail: how many, and the first few.
struct Unencodables {
    std::size_t count = 0;
    std::size_t alone = 0;  // those of them that have no code of their own
    std::vector<Unencodable> first;  // in text order, at most as many as were asked for
};

// The characters of `text` that `charset` cannot hold, in one pass: each character without
// a code, and each one whose bytes would join a byte carried before it (once the characters
// found before it are left out, as the user will take them out). `most`: how many to give
// in full. Looked for only once a save was refused; time linear in the text.
Unencodables unencodables(std::u16string_view text, const std::string& charset, std::size_t most);

// The first of them; nothing when encode() of `text` in `charset` does not fail.
std::optional<Unencodable> first_unencodable(std::u16string_view text, const std::string& charset);

// ---- The character set a source is read in (text/charset.cpp): decided once, from its
// bytes, when it is opened, and kept for its save.
//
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

// ---- Duplicate codes kept by their lines (text/duplicate_codes.cpp)
//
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
