#include "core/charset.h"
#include "core/codec.h"

#include <cstdint>
#include <cstring>

namespace core {

namespace {

// More stray bytes than this is no UTF-8 file that a tool damaged in a place or two.
constexpr int most_stray_bytes = 8;

struct Utf8Count {
    std::size_t long_sequences = 0;  // three or four bytes
    std::size_t pairs = 0;           // two bytes
    bool pair_not_katakana = false;  // a pair that code page 932 would not read as ｶﾅ
    int stray = 0;                   // bytes that are not part of a valid sequence
};

// Walks the bytes as UTF-8 (no overlong form, surrogate or code past U+10FFFF); stops
// early once there are more stray bytes than UTF-8 may have.
Utf8Count count_utf8(std::string_view bytes) {
    Utf8Count count;
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = in + bytes.size();
    while (in < end) {
        // ASCII eight bytes at a time: the bulk of a source file.
        if (end - in >= 8) {
            std::uint64_t eight;
            std::memcpy(&eight, in, 8);
            if ((eight & 0x8080808080808080u) == 0) {
                in += 8;
                continue;
            }
        }
        const unsigned char b = *in;
        if (b < 0x80) {
            ++in;
            continue;
        }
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
        bool valid = length > 0 && end - in >= length && in[1] >= low && in[1] <= high;
        for (int i = 2; valid && i < length; ++i) valid = (in[i] & 0xC0) == 0x80;
        if (!valid) {
            if (++count.stray > most_stray_bytes) return count;
            ++in;
            continue;
        }
        if (length == 2) {
            ++count.pairs;
            // The lead (C2..DF) is a katakana byte in code page 932; the trail must be too.
            if (in[1] < 0xA1) count.pair_not_katakana = true;
        } else {
            ++count.long_sequences;
        }
        in += length;
    }
    return count;
}

}  // namespace

bool is_utf8(std::string_view charset) { return charset_named(charset) == Charset::utf8; }

std::string source_charset(std::string_view bytes, const std::string& host) {
    if (!is_utf8(host)) return host;
    const Utf8Count count = count_utf8(bytes);
    if (count.stray == 0 && count.long_sequences == 0 && count.pairs == 0) return host;  // ASCII
    if (count.stray == 0) {
        if (count.long_sequences > 0 || count.pair_not_katakana) return "UTF-8";
        return "CP932";  // half-width katakana alone
    }
    // A few stray bytes among many UTF-8 characters: damage, not another character set.
    if (count.stray <= most_stray_bytes && count.long_sequences >= 2 * static_cast<std::size_t>(count.stray))
        return "UTF-8";
    return "CP932";
}

}  // namespace core
