#include "platform/iconv/codec.h"
#include "platform/iconv/codec_testing.h"
#include "platform/escaped_bytes.h"
#include "platform/cp932/duplicates.h"

#include <array>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <map>
#include <strings.h>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace platform::codec {

namespace {

// The program's UTF-16 in memory, in the machine's byte order, with no byte-order mark.
constexpr const char* utf16 = std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";

const iconv_t no_converter = reinterpret_cast<iconv_t>(-1);
constexpr std::size_t failed = static_cast<std::size_t>(-1);

// Opening a converter loads a gconv module and builds its tables: done once per charset
// and direction. One thread only.
class Converters {
public:
    ~Converters() {
        for (auto& entry : open_) {
            if (entry.second != no_converter) iconv_close(entry.second);
        }
    }

    // An unknown charset is remembered as no_converter, so it is not looked up again.
    iconv_t get(const char* to, const char* from) {
        auto key = std::make_pair(std::string(to), std::string(from));
        auto found = open_.find(key);
        if (found == open_.end()) found = open_.emplace(std::move(key), iconv_open(to, from)).first;
        iconv_t cd = found->second;
        if (cd != no_converter) iconv(cd, nullptr, nullptr, nullptr, nullptr);  // initial state
        return cd;
    }

private:
    std::map<std::pair<std::string, std::string>, iconv_t> open_;
};

Converters& converters() {
    static Converters instance;
    return instance;
}

// Sizes a string for `n` units that are about to be overwritten, without clearing them
// first where the library allows it: a 100 MB file must not be written twice.
template <typename String>
void resize_for_overwrite(String& s, std::size_t n) {
#ifdef __cpp_lib_string_resize_and_overwrite
    s.resize_and_overwrite(n, [n](auto*, std::size_t) { return n; });
#else
    s.resize(n);
#endif
}

// A byte that does not decode. Below 0x80 this happens only inside a stateful charset's
// escape sequence; the byte then stays the ASCII character it is.
char16_t escaped(unsigned char byte) {
    return byte >= 0x80 ? escaped_bytes::escape(byte) : static_cast<char16_t>(byte);
}

bool is_escaped_byte(char16_t unit) { return escaped_bytes::is_escaped(unit); }

std::u16string decode_as_ascii(std::string_view bytes) {
    std::u16string text(bytes.size(), u'\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) text[i] = escaped(static_cast<unsigned char>(bytes[i]));
    return text;
}

bool encode_as_ascii(std::u16string_view text, std::string& out) {
    const std::size_t start = out.size();
    for (char16_t unit : text) {
        if (unit < 0x80) {
            out += static_cast<char>(unit);
        } else if (is_escaped_byte(unit)) {
            out += escaped_bytes::byte_of(unit);
        } else {
            out.resize(start);
            return false;
        }
    }
    return true;
}

}  // namespace

std::u16string decode_with_iconv(std::string_view bytes, const std::string& charset) {
    iconv_t cd = converters().get(utf16, charset.c_str());
    if (cd == no_converter) return decode_as_ascii(bytes);

    // One unit a byte is enough for code page 932 and UTF-8 alike; a charset that
    // gives more (a base letter and its combining mark from one code) grows it below.
    std::u16string text;
    std::size_t capacity = bytes.size() + 16;
    resize_for_overwrite(text, capacity);
    std::size_t used = 0;  // units written

    char* in = const_cast<char*>(bytes.data());  // iconv does not write through it
    std::size_t in_left = bytes.size();
    for (;;) {
        char* out = reinterpret_cast<char*>(text.data() + used);
        std::size_t out_left = (capacity - used) * sizeof(char16_t);
        const bool flushing = in_left == 0;  // a stateful charset ends at rest
        const std::size_t result = flushing ? iconv(cd, nullptr, nullptr, &out, &out_left)
                                            : iconv(cd, &in, &in_left, &out, &out_left);
        const int error = errno;
        used = capacity - out_left / sizeof(char16_t);
        if (result != failed) {
            if (flushing) break;
            continue;
        }
        if (error == E2BIG || used == capacity) {
            capacity += capacity / 2 + 16;
            text.resize(capacity);
            continue;
        }
        // EILSEQ (a byte that starts no character here) or EINVAL (a character cut off by
        // the end): carry the first byte over as is and go on with the next.
        text[used++] = escaped(static_cast<unsigned char>(*in));
        ++in;
        --in_left;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    text.resize(used);
    return text;
}

bool encode_with_iconv(std::u16string_view text, const std::string& charset, std::string& out) {
    iconv_t cd = converters().get(charset.c_str(), utf16);
    if (cd == no_converter) return encode_as_ascii(text, out);

    const std::size_t start = out.size();
    // Two bytes a unit holds code page 932; UTF-8 (three) grows it below.
    std::size_t capacity = start + text.size() * 2 + 16;
    resize_for_overwrite(out, capacity);
    std::size_t used = start;  // bytes in `out`

    char* in = reinterpret_cast<char*>(const_cast<char16_t*>(text.data()));
    std::size_t in_left = text.size() * sizeof(char16_t);
    bool carried = false;  // a byte written as it was carried
    for (;;) {
        char* next = out.data() + used;
        std::size_t out_left = capacity - used;
        const bool flushing = in_left == 0;  // a stateful charset ends at rest
        const std::size_t result = flushing ? iconv(cd, nullptr, nullptr, &next, &out_left)
                                            : iconv(cd, &in, &in_left, &next, &out_left);
        const int error = errno;
        used = capacity - out_left;
        if (result != failed) {
            // A count of irreversible conversions: a character written as another one.
            // Refused, as Windows refuses best fits.
            if (result != 0) {
                out.resize(start);
                return false;
            }
            if (flushing) break;
            continue;
        }
        if (error == E2BIG || used == capacity) {
            capacity += capacity / 2 + 16;
            out.resize(capacity);
            continue;
        }
        // EILSEQ: iconv stops at a lone surrogate or at a character the charset lacks;
        // EINVAL: a high surrogate closes the text. Only a carried byte may go on.
        char16_t unit;
        std::memcpy(&unit, in, sizeof unit);
        if (!is_escaped_byte(unit)) {
            out.resize(start);
            return false;
        }
        // Back to the charset's initial state before a raw byte (stateful charsets).
        next = out.data() + used;
        out_left = capacity - used;
        if (iconv(cd, nullptr, nullptr, &next, &out_left) == failed || out_left == 0) {
            capacity += capacity / 2 + 16;
            out.resize(capacity);
            continue;  // the unit is still next; the reset is repeated with room
        }
        used = capacity - out_left;
        out[used++] = escaped_bytes::byte_of(unit);
        carried = true;
        in += sizeof unit;
        in_left -= sizeof unit;
    }
    out.resize(used);
    // glibc counts none of its one-way mappings (in code page 932 and EUC-JP alike U+00A5
    // becomes 5C, a backslash; U+2014 and U+301C become other characters' codes), and a
    // carried byte may make a character with its neighbours: only reading the bytes back
    // tells. UTF-8 from UTF-16 is exact and skips the cost unless a byte was carried.
    if ((carried || strcasecmp(charset.c_str(), "UTF-8") != 0) &&
        decode_with_iconv(std::string_view(out).substr(start), charset) != text) {
        out.resize(start);
        return false;
    }
    return true;
}

// Code page 932 through tables. glibc's CP932 converter takes as long per byte as the
// whole of a load may; the tables, read from that same converter once, give exactly its
// mapping at a fraction of the cost. Built on first use (a few milliseconds).
namespace {

constexpr char16_t none = 0xFFFF;  // no character: CP932 never decodes to U+FFFF

struct Cp932Tables {
    bool usable = false;             // false: the converter was not as expected; use iconv
    std::array<char16_t, 256> single{};  // the character of a one-byte code, or none
    std::array<bool, 256> lead{};        // starts a two-byte code
    std::vector<char16_t> pair;          // lead * 256 + trail -> character, or none
    std::vector<std::uint16_t> bytes;    // BMP character -> byte (< 0x100), lead-trail, or none
};

// One conversion of a short input by iconv alone; false when it stops short.
bool convert_once(iconv_t cd, const char* in, std::size_t in_size, char* out, std::size_t& out_size, int& error) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* next_in = const_cast<char*>(in);
    char* next_out = out;
    std::size_t out_left = out_size;
    const bool done = iconv(cd, &next_in, &in_size, &next_out, &out_left) != failed && in_size == 0;
    error = done ? 0 : errno;
    out_size = out_size - out_left;
    return done;
}

Cp932Tables build_cp932_tables() {
    Cp932Tables t;
    iconv_t to_utf16 = converters().get(utf16, "CP932");
    iconv_t from_utf16 = converters().get("CP932", utf16);
    if (to_utf16 == no_converter || from_utf16 == no_converter) return t;

    t.pair.assign(65536, none);
    t.single.fill(none);
    for (int b = 0; b < 256; ++b) {
        const char one[1] = {static_cast<char>(b)};
        char16_t unit[2];
        std::size_t size = sizeof unit;
        int error;
        if (convert_once(to_utf16, one, 1, reinterpret_cast<char*>(unit), size, error)) {
            if (size != sizeof(char16_t) || unit[0] == none) return t;
            t.single[b] = unit[0];
            continue;
        }
        if (error != EINVAL) continue;  // EILSEQ: a byte that starts nothing
        t.lead[b] = true;
        for (int trail = 0; trail < 256; ++trail) {
            const char two[2] = {static_cast<char>(b), static_cast<char>(trail)};
            size = sizeof unit;
            if (convert_once(to_utf16, two, 2, reinterpret_cast<char*>(unit), size, error)) {
                if (size != sizeof(char16_t) || unit[0] == none) return t;
                t.pair[b * 256 + trail] = unit[0];
            } else if (error != EILSEQ) {
                return t;  // a code longer than two bytes: not the shape these tables hold
            }
        }
    }

    t.bytes.assign(65536, none);
    for (std::uint32_t c = 0; c < 65536; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;  // surrogates: handled by the loop
        const char16_t unit = static_cast<char16_t>(c);
        char out[8];
        std::size_t size = sizeof out;
        int error;
        if (!convert_once(from_utf16, reinterpret_cast<const char*>(&unit), sizeof unit, out, size, error)) continue;
        if (size == 1) {
            t.bytes[c] = static_cast<unsigned char>(out[0]);
        } else if (size == 2 && t.lead[static_cast<unsigned char>(out[0])]) {
            t.bytes[c] = static_cast<std::uint16_t>(static_cast<unsigned char>(out[0]) << 8 | static_cast<unsigned char>(out[1]));
        } else {
            return t;
        }
    }
    // A character whose code decodes to another one is written one way only (glibc maps
    // U+00A5 to 5C, U+2014 to 815C): no code, so it is refused like any other.
    for (std::uint32_t c = 0; c < 65536; ++c) {
        const std::uint16_t code = t.bytes[c];
        if (code == none) continue;
        const char16_t back = code < 0x100 ? t.single[code] : t.pair[code];
        if (back != c) t.bytes[c] = none;
    }
    // Beyond the BMP code page 932 holds nothing; the loop relies on it.
    for (const char16_t* pair : {u"\U00010000", u"\U0001F600", u"\U00020B9F"}) {
        char out[8];
        std::size_t size = sizeof out;
        int error;
        if (convert_once(from_utf16, reinterpret_cast<const char*>(pair), 2 * sizeof(char16_t), out, size, error)) return t;
    }
    t.usable = true;
    return t;
}

const Cp932Tables& cp932_tables() {
    static const Cp932Tables tables = build_cp932_tables();
    return tables;
}

bool is_cp932(const std::string& charset) {
    return strcasecmp(charset.c_str(), "CP932") == 0 || strcasecmp(charset.c_str(), "WINDOWS-31J") == 0;
}

// Decodes the bytes from `in` to `end` into `out`, which may lie in the same memory as
// long as it does not start after `in`: a unit is written only once the bytes it comes
// from are read, and no code gives more units than it has bytes. Returns the end of `out`.
char16_t* decode_cp932_run(const unsigned char* in, const unsigned char* end, char16_t* const text,
                           const Cp932Tables& t, std::vector<UnusualCode>* unusual) {
    char16_t* out = text;
    while (in < end) {
        const unsigned char b = *in;
        const char16_t single = t.single[b];
        if (single != none) {
            *out++ = single;
            ++in;
            continue;
        }
        if (t.lead[b] && in + 1 < end) {
            const unsigned char trail = in[1];
            const char16_t paired = t.pair[b * 256 + trail];
            if (paired != none) {
                if (unusual && cp932::may_start_duplicate(b)) {
                    const auto code = static_cast<std::uint16_t>(b << 8 | trail);
                    if (cp932::duplicate_at(code)) unusual->push_back({static_cast<std::size_t>(out - text), code});
                }
                *out++ = paired;
                in += 2;
                continue;
            }
        }
        // As with iconv: the first byte is carried over, the next one read afresh.
        *out++ = escaped(b);
        ++in;
    }
    return out;
}

std::u16string decode_cp932(std::string_view bytes, const Cp932Tables& t, std::vector<UnusualCode>* unusual) {
    std::u16string text;
    resize_for_overwrite(text, bytes.size());  // never more units than bytes
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    char16_t* out = decode_cp932_run(in, in + bytes.size(), text.data(), t, unusual);
    text.resize(static_cast<std::size_t>(out - text.data()));
    return text;
}

// A carried byte written next to others may make a character with them (81 then 40 reads
// as U+3000): the text would not come back. Checked only for a text that carries bytes.
bool reads_back_as(std::string& out, std::size_t start, std::u16string_view text, const Cp932Tables& t) {
    if (decode_cp932(std::string_view(out).substr(start), t, nullptr) == text) return true;
    out.resize(start);
    return false;
}

bool encode_cp932(std::u16string_view text, std::string& out, const Cp932Tables& t) {
    const std::size_t start = out.size();
    resize_for_overwrite(out, start + text.size() * 2);  // never more than two bytes a unit
    char* next = out.data() + start;
    bool carried = false;
    for (const char16_t unit : text) {
        std::uint16_t code = t.bytes[unit];
        if (code == none) {
            if (!is_escaped_byte(unit)) {  // a surrogate or a character without a code
                out.resize(start);
                return false;
            }
            code = static_cast<unsigned char>(escaped_bytes::byte_of(unit));
            carried = true;
        }
        if (code >= 0x100) *next++ = static_cast<char>(code >> 8);
        *next++ = static_cast<char>(code & 0xFF);
    }
    out.resize(static_cast<std::size_t>(next - out.data()));
    return !carried || reads_back_as(out, start, text, t);
}

}  // namespace

bool uses_cp932_tables() { return cp932_tables().usable; }

std::u16string decode(FileBytes&& bytes, const std::string& charset, std::vector<UnusualCode>* unusual) {
    const Cp932Tables* t = is_cp932(charset) ? &cp932_tables() : nullptr;
    if (!t || !t->usable || !bytes.text_can_take_over()) return codec::decode(bytes.view(), charset, unusual);
    const std::size_t room = bytes.room_size(), used = bytes.size();
    std::u16string storage = std::move(bytes).take_storage();
    // The bytes lie in the second half of the storage, one unit of it for each byte.
    const auto* in = reinterpret_cast<const unsigned char*>(storage.data()) + room;
    char16_t* out = decode_cp932_run(in, in + used, storage.data(), *t, unusual);
    storage.resize(static_cast<std::size_t>(out - storage.data()));
    // The room the bytes took beyond the text goes back to the system: the text then holds
    // no more memory than a copy of it would, without a copy.
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto used_end = reinterpret_cast<std::uintptr_t>(storage.data() + storage.size() + 1);
    const auto room_end = reinterpret_cast<std::uintptr_t>(storage.data() + storage.capacity());
    const std::uintptr_t first_free = (used_end + page - 1) / page * page;
    if (room_end > first_free + page)
        ::madvise(reinterpret_cast<void*>(first_free), (room_end - first_free) / page * page, MADV_DONTNEED);
    return storage;
}

std::u16string decode(std::string_view bytes, const std::string& charset, std::vector<UnusualCode>* unusual) {
    if (!is_cp932(charset)) return decode_with_iconv(bytes, charset);
    const Cp932Tables& t = cp932_tables();
    if (t.usable) return decode_cp932(bytes, t, unusual);
    std::u16string text = decode_with_iconv(bytes, charset);  // glibc without CP932 tables
    if (unusual) *unusual = cp932::unusual_codes(bytes, text);
    return text;
}

bool encode(std::u16string_view text, const std::string& charset, std::string& out) {
    if (!is_cp932(charset)) return encode_with_iconv(text, charset, out);
    const Cp932Tables& t = cp932_tables();
    if (t.usable) return encode_cp932(text, out, t);
    return encode_with_iconv(text, charset, out);
}

std::string locale_charset() {
    // The environment's LC_CTYPE, read without touching this process's locale (which
    // other threads of a toolkit may be using).
    std::string charset;
    if (locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr))) {
        charset = nl_langinfo_l(CODESET, locale);
        freelocale(locale);
    }
    // The C locale, or one that is not installed, means plain ASCII, which would refuse
    // every Japanese character: UTF-8 there, as Qt 6 and Python take it.
    if (charset.empty() || charset == "ANSI_X3.4-1968") return "UTF-8";
    return charset;
}

}  // namespace platform::codec
