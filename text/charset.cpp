#include "text/codec.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace text {

namespace {

// More stray bytes than this is no UTF-8 or EUC-JP file that a tool damaged in a place or
// two.
constexpr int most_stray_bytes = 8;

struct Utf8Count {
    std::size_t long_sequences = 0;  // three or four bytes
    std::size_t pairs = 0;           // two bytes
    bool pair_not_katakana = false;  // a pair that code page 932 would not read as ｶﾅ
    bool pairs_latin = true;         // every pair a Latin letter or sign (up to U+024F)
    int stray = 0;                   // bytes that are not part of a valid sequence
};

// Walks the bytes as UTF-8 (no overlong form, surrogate or code past U+10FFFF); stops
// early once there are more stray bytes than UTF-8 may have.
Utf8Count count_utf8(std::string_view bytes) {
    Utf8Count count;
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = in + bytes.size();
    while ((in = walk::past_ascii(in, end)) < end) {
        const unsigned char b = *in;
        const int length = walk::utf8_sequence(in, end);
        if (length == 0) {
            if (++count.stray > most_stray_bytes) return count;
            ++in;
            continue;
        }
        if (length == 2) {
            ++count.pairs;
            // The lead (C2..DF) is a katakana byte in code page 932; the trail must be too.
            if (in[1] < 0xA1) count.pair_not_katakana = true;
            const unsigned code = (b & 0x1Fu) << 6 | (in[1] & 0x3Fu);
            if (code > 0x24F) count.pairs_latin = false;  // past Latin Extended-B
        } else {
            ++count.long_sequences;
        }
        in += length;
    }
    return count;
}

struct EucJpCount {
    std::size_t characters = 0;  // of two or three bytes
    std::size_t kana = 0;        // hiragana, katakana and half-width katakana among them
    bool not_katakana = false;   // a byte that half-width katakana in code page 932 is not
    int stray = 0;
};

// Walks the bytes as EUC-JP: JIS X 0208 (two bytes A1..FE), half-width katakana (8E then
// A1..DF) and JIS X 0212 (8F then two bytes A1..FE). Stops early as count_utf8 does.
EucJpCount count_euc_jp(std::string_view bytes) {
    EucJpCount count;
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = in + bytes.size();
    auto in_row = [](unsigned char c) { return c >= 0xA1 && c <= 0xFE; };
    while ((in = walk::past_ascii(in, end)) < end) {
        const unsigned char b = *in;
        const std::ptrdiff_t left = end - in;
        int length = 0;
        if (in_row(b) && left >= 2 && in_row(in[1])) {
            length = 2;
            if (b == 0xA4 || b == 0xA5) ++count.kana;  // rows 4 and 5: hiragana, katakana
            if (b > 0xDF || in[1] > 0xDF) count.not_katakana = true;
        } else if (b == 0x8E && left >= 2 && in[1] >= 0xA1 && in[1] <= 0xDF) {
            length = 2;
            ++count.kana;
            count.not_katakana = true;
        } else if (b == 0x8F && left >= 3 && in_row(in[1]) && in_row(in[2])) {
            length = 3;
            count.not_katakana = true;
        }
        if (length == 0) {
            if (++count.stray > most_stray_bytes) return count;
            ++in;
            continue;
        }
        ++count.characters;
        in += length;
    }
    return count;
}

// EUC-JP but for a few stray bytes. Half-width katakana in code page 932 pair up into
// valid EUC-JP too, as kanji with a kana now and then (from ､ and ･): text whose every
// byte could be such katakana is EUC-JP only when a quarter of its characters are kana,
// as in Japanese prose.
bool is_euc_jp(std::string_view bytes) {
    const EucJpCount count = count_euc_jp(bytes);
    if (count.stray > most_stray_bytes || count.characters < 2 * static_cast<std::size_t>(count.stray)) return false;
    return count.not_katakana || count.kana * 4 >= count.characters;
}

}  // namespace

bool is_utf8(std::string_view charset) { return charset_named(charset) == Charset::utf8; }

bool is_utf16(std::string_view bytes) {
    if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) return true;
    // Zeros at half the even places or half the odd ones, and hardly any at the others:
    // UTF-16's ASCII. A binary file has them at both, a text with a stray zero at few.
    const std::size_t pairs = std::min<std::size_t>(bytes.size(), 4096) / 2;
    std::size_t zeros[2] = {0, 0};
    for (std::size_t i = 0; i < pairs * 2; ++i) zeros[i % 2] += bytes[i] == '\0';
    const std::size_t most = std::max(zeros[0], zeros[1]), fewest = std::min(zeros[0], zeros[1]);
    return pairs > 0 && most * 2 >= pairs && fewest * 10 <= most;
}

std::string source_charset(std::string_view bytes, const std::string& host) {
    const Charset set = charset_named(host);
    if (set == Charset::other) return host;
    const Utf8Count count = count_utf8(bytes);
    if (count.stray == 0 && count.long_sequences == 0 && count.pairs == 0) return host;  // ASCII
    if (count.stray == 0 && (count.long_sequences > 0 || count.pair_not_katakana || count.pairs_latin))
        return "UTF-8";
    // A few stray bytes among many UTF-8 characters: damage, not another character set.
    if (count.stray > 0 && count.stray <= most_stray_bytes &&
        count.long_sequences >= 2 * static_cast<std::size_t>(count.stray))
        return "UTF-8";
    // Code page 932's own files are its own; on a UTF-8 host they are told from EUC-JP.
    if (set == Charset::cp932) return host;
    if (is_euc_jp(bytes)) return "EUC-JP";
    return "CP932";
}

}  // namespace text
