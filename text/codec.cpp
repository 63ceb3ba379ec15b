#include "text/codec.h"

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "text/host_converter.h"

namespace text {

namespace {

constexpr char16_t none = 0xFFFF;  // no character: code page 932 never decodes to U+FFFF

#include "text/cp932_table.inc"

// The row of double_byte for each lead byte; -1 for a byte that leads no code.
constexpr std::array<int, 256> lead_row = [] {
    std::array<int, 256> rows{};
    rows.fill(-1);
    for (std::size_t i = 0; i < std::size(lead_bytes); ++i) rows[lead_bytes[i]] = static_cast<int>(i);
    return rows;
}();

// Code page 932's bytes below 0x80 are ASCII: its decoder widens them as they are.
static_assert([] {
    for (unsigned b = 0; b < 0x80; ++b)
        if (single_byte[b] != b) return false;
    return true;
}());

// Only these lead bytes start a duplicate code: a cheap test before the lookup.
constexpr bool may_start_duplicate(unsigned char lead) {
    return lead == 0x87 || lead == 0xED || lead == 0xEE || lead == 0xFA;
}

bool same_name(std::string_view a, std::string_view b) {
    auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return upper(x) == upper(y); });
}

bool is_high_surrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// A byte that does not decode, as the text carries it.
char16_t undecoded(unsigned char byte) {
    return byte >= 0x80 ? escaped_bytes::escape(byte) : static_cast<char16_t>(byte);
}

// An escaped byte is a low surrogate standing alone; after a high one it is half of a pair.
bool escaped_at(std::u16string_view text, std::size_t i) {
    return escaped_bytes::is_escaped(text[i]) && (i == 0 || !is_high_surrogate(text[i - 1]));
}

// ---- Code page 932

// The decoders below write the text over the bytes it comes from (FileBytes): a unit is
// written only once the bytes it comes from are read, and no code gives more units than it
// has bytes. `wide_end` is where the units may be written sixteen at a time: up to there
// a wide store cannot reach a byte not yet read (text::decode sets it).

// Widens the ASCII run at `in` into `out`, sixteen bytes a step where the machine can: the
// bulk of a source file. Leaves `in` at the first byte 0x80 or above, or at `end`.
inline char16_t* widen_ascii(const unsigned char*& in, const unsigned char* end, char16_t* out,
                             const char16_t* wide_end) {
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    while (end - in >= 16 && out + 16 <= wide_end) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
        const unsigned high = static_cast<unsigned>(_mm_movemask_epi8(bytes));
        // All sixteen are written; only those before the first high byte are kept.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(bytes, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_unpackhi_epi8(bytes, zero));
        if (high != 0) {
            const int ascii = __builtin_ctz(high);
            in += ascii;
            return out + ascii;
        }
        in += 16;
        out += 16;
    }
#else
    (void)wide_end;
#endif
    while (in < end && *in < 0x80) *out++ = *in++;
    return out;
}

char16_t* decode_cp932(const unsigned char* in, const unsigned char* end, char16_t* const text,
                       const char16_t* wide_end, std::vector<DuplicateCodeAt>* duplicates) {
    char16_t* out = text;
    while (in < end) {
        const unsigned char b = *in;
        if (b < 0x80) {
            out = widen_ascii(in, end, out, wide_end);
            continue;
        }
        // Two-byte codes first: the bulk of Japanese text.
        const int row = lead_row[b];
        if (row >= 0 && end - in >= 2 && in[1] >= 0x40) {
            const char16_t paired = double_byte[row][in[1] - 0x40];
            if (paired != none) {
                if (may_start_duplicate(b) && duplicates) {
                    const auto code = static_cast<std::uint16_t>(b << 8 | in[1]);
                    if (duplicate_code(code)) duplicates->push_back({static_cast<std::size_t>(out - text), code});
                }
                *out++ = paired;
                in += 2;
                continue;
            }
        }
        // Half-width katakana, or a byte carried over as it is (the next one is read afresh).
        const char16_t single = single_byte[b];
        *out++ = single != none ? single : escaped_bytes::escape(b);
        ++in;
    }
    return out;
}

// Each character's usual code: a byte (< 0x100) or lead << 8 | trail; `none` where code
// page 932 has none. The inverse of the table, made on first use.
const std::vector<std::uint16_t>& cp932_codes() {
    static const std::vector<std::uint16_t> codes = [] {
        std::vector<std::uint16_t> made(0x10000, none);
        for (unsigned b = 0; b < 256; ++b)
            if (single_byte[b] != none) made[single_byte[b]] = static_cast<std::uint16_t>(b);
        for (std::size_t row = 0; row < std::size(lead_bytes); ++row) {
            for (unsigned trail = 0x40; trail < 0x100; ++trail) {
                const char16_t character = double_byte[row][trail - 0x40];
                const auto code = static_cast<std::uint16_t>(lead_bytes[row] << 8 | trail);
                if (character != none && !duplicate_code(code)) made[character] = code;
            }
        }
        return made;
    }();
    return codes;
}

// Appends the text's codes; false at a character that has none. `carried` tells whether an
// escaped byte was written as itself.
bool encode_cp932(std::u16string_view text, std::string& out, bool& carried) {
    const std::vector<std::uint16_t>& codes = cp932_codes();
    // Through a small buffer: sizing `out` for the most bytes first would clear twice the
    // text's size before a byte is written.
    char buffer[8192];
    std::size_t used = 0;
    out.reserve(out.size() + text.size() + text.size() / 2);
    for (const char16_t unit : text) {
        std::uint16_t code = codes[unit];
        if (code == none) {
            // Surrogates have no code: an escaped byte can stand only on its own here.
            if (!escaped_bytes::is_escaped(unit)) return false;
            code = static_cast<unsigned char>(escaped_bytes::byte_of(unit));
            carried = true;
        }
        if (used > sizeof buffer - 2) {
            out.append(buffer, used);
            used = 0;
        }
        if (code >= 0x100) buffer[used++] = static_cast<char>(code >> 8);
        buffer[used++] = static_cast<char>(code & 0xFF);
    }
    out.append(buffer, used);
    return true;
}

// ---- UTF-8

// The same contract as decode_cp932: a sequence of n bytes gives at most n units.
char16_t* decode_utf8(const unsigned char* in, const unsigned char* end, char16_t* out, const char16_t* wide_end) {
    while (in < end) {
        const unsigned char b = *in;
        if (b < 0x80) {
            out = widen_ascii(in, end, out, wide_end);
            continue;
        }
        // Three bytes from E1..EC or EE..EF (no overlong form or surrogate there): the
        // bulk of Japanese text.
        if (end - in >= 3 && b >= 0xE1 && b <= 0xEF && b != 0xED && (in[1] & 0xC0) == 0x80 && (in[2] & 0xC0) == 0x80) {
            *out++ = static_cast<char16_t>((b & 0x0F) << 12 | (in[1] & 0x3F) << 6 | (in[2] & 0x3F));
            in += 3;
            continue;
        }
        const int length = walk::utf8_sequence(in, end);
        if (length == 0) {
            *out++ = escaped_bytes::escape(b);
            ++in;
            continue;
        }
        std::uint32_t c = b & (0x7F >> length);
        for (int i = 1; i < length; ++i) c = c << 6 | (in[i] & 0x3F);
        if (c >= 0x10000) {
            c -= 0x10000;
            *out++ = static_cast<char16_t>(0xD800 + (c >> 10));
            *out++ = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            *out++ = static_cast<char16_t>(c);
        }
        in += length;
    }
    return out;
}

bool encode_utf8(std::u16string_view text, std::string& out, bool& carried) {
    const std::size_t start = out.size();
    out.resize(start + text.size() * 3);  // never more than three bytes a unit
    char* next = out.data() + start;
    auto put = [&next](std::uint32_t byte) { *next++ = static_cast<char>(byte); };
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::uint32_t c = text[i];
        if (c < 0x80) {
            put(c);
        } else if (c < 0x800) {
            put(0xC0 | c >> 6);
            put(0x80 | (c & 0x3F));
        } else if (is_high_surrogate(static_cast<char16_t>(c)) && i + 1 < text.size() && is_low_surrogate(text[i + 1])) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
            put(0xF0 | c >> 18);
            put(0x80 | (c >> 12 & 0x3F));
            put(0x80 | (c >> 6 & 0x3F));
            put(0x80 | (c & 0x3F));
        } else if (is_high_surrogate(static_cast<char16_t>(c)) || is_low_surrogate(static_cast<char16_t>(c))) {
            if (!escaped_bytes::is_escaped(static_cast<char16_t>(c))) return false;  // a lone surrogate
            put(static_cast<unsigned char>(escaped_bytes::byte_of(static_cast<char16_t>(c))));
            carried = true;
        } else {
            put(0xE0 | c >> 12);
            put(0x80 | (c >> 6 & 0x3F));
            put(0x80 | (c & 0x3F));
        }
    }
    out.resize(static_cast<std::size_t>(next - out.data()));
    return true;
}

// ---- Other character sets, through the host's converter

Text decode_other(std::string_view bytes, const std::string& charset) {
    Text text;
    text.reserve(bytes.size());
    while (!bytes.empty()) {
        const std::size_t taken = host_decode(bytes, charset, text);
        bytes.remove_prefix(taken);
        if (bytes.empty()) break;
        text += undecoded(static_cast<unsigned char>(bytes.front()));
        bytes.remove_prefix(1);
    }
    return text;
}

// Runs between escaped bytes go to the host; each escaped byte is written as itself.
bool encode_other(std::u16string_view text, const std::string& charset, std::string& out) {
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!escaped_at(text, i)) continue;
        if (!host_encode(text.substr(run, i - run), charset, out)) return false;
        out += escaped_bytes::byte_of(text[i]);
        run = i + 1;
    }
    return host_encode(text.substr(run), charset, out);
}

}  // namespace

Charset charset_named(std::string_view name) {
    if (same_name(name, "UTF-8") || same_name(name, "UTF8")) return Charset::utf8;
    if (same_name(name, "CP932") || same_name(name, "WINDOWS-31J")) return Charset::cp932;
    return Charset::other;
}

std::span<const DuplicateCode> duplicate_codes() { return duplicate_codes_table; }

const DuplicateCode* duplicate_code(std::uint16_t code) {
    const auto* found = std::lower_bound(std::begin(duplicate_codes_table), std::end(duplicate_codes_table), code,
                                         [](const DuplicateCode& d, std::uint16_t c) { return d.code < c; });
    return found != std::end(duplicate_codes_table) && found->code == code ? found : nullptr;
}

Text decode(text::FileBytes&& bytes, const std::string& charset, std::vector<DuplicateCodeAt>* duplicates) {
    const Charset set = charset_named(charset);
    if (set == Charset::other || !bytes.text_can_take_over()) return decode(bytes.view(), charset, duplicates);
    const std::size_t room = bytes.room_size(), used = bytes.size();
    Text storage = std::move(bytes).take_storage();
    // The bytes lie in the second half of the storage, one unit of it for each byte. A
    // store of the units k..k+15 reaches the bytes below 2k + 32 - room; byte k and the
    // ones before it are read by then: so while k + 32 <= room.
    const auto* in = reinterpret_cast<const unsigned char*>(storage.data()) + room;
    const char16_t* wide_end = storage.data() + (room >= 16 ? room - 16 : 0);
    char16_t* const end = set == Charset::cp932 ? decode_cp932(in, in + used, storage.data(), wide_end, duplicates)
                                                : decode_utf8(in, in + used, storage.data(), wide_end);
    storage.resize(static_cast<std::size_t>(end - storage.data()));
    text::FileBytes::give_back_spare_room(storage);
    return storage;
}

Text decode(std::string_view bytes, const std::string& charset, std::vector<DuplicateCodeAt>* duplicates) {
    const Charset set = charset_named(charset);
    if (set == Charset::other) return decode_other(bytes, charset);
    Text text;
    text.resize(bytes.size());  // never more units than bytes
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    const char16_t* wide_end = text.data() + text.size();  // another buffer: the units alone bound it
    char16_t* const end = set == Charset::cp932 ? decode_cp932(in, in + bytes.size(), text.data(), wide_end, duplicates)
                                                : decode_utf8(in, in + bytes.size(), text.data(), wide_end);
    text.resize(static_cast<std::size_t>(end - text.data()));
    return text;
}

bool encode(std::u16string_view text, const std::string& charset, std::string& out) {
    const std::size_t start = out.size();
    const Charset set = charset_named(charset);
    bool carried = false;  // an escaped byte written as itself
    bool ok = set == Charset::cp932  ? encode_cp932(text, out, carried)
              : set == Charset::utf8 ? encode_utf8(text, out, carried)
                                     : encode_other(text, charset, out);
    // A carried byte may make a character with its neighbours (81 then 40 reads as
    // U+3000), and a host's converter may write a character as another one (glibc writes
    // U+00A5 as 5C, a backslash): only reading the bytes back tells. UTF-8 and code page
    // 932 from the table are exact unless a byte was carried.
    if (ok && (carried || set == Charset::other))
        ok = decode(std::string_view(out).substr(start), charset) == text;
    if (!ok) out.resize(start);
    return ok;
}

bool encode_keeping(std::u16string_view text, std::span<const DuplicateCodeAt> codes, const std::string& charset,
                    std::string& out) {
    const std::size_t start = out.size();
    std::size_t at = 0;
    bool ok = true;
    for (const DuplicateCodeAt& code : codes) {
        ok = ok && encode(text.substr(at, code.at - at), charset, out);
        out += static_cast<char>(code.code >> 8);
        out += static_cast<char>(code.code & 0xFF);
        at = code.at + 1;
    }
    ok = ok && encode(text.substr(at), charset, out) &&
         decode(std::string_view(out).substr(start), charset) == text;
    if (ok) return true;
    out.resize(start);
    return encode(text, charset, out);
}

bool cp932_holds(char16_t unit) { return cp932_codes()[unit] != none; }

}  // namespace text
