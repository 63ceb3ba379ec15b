#include "platform/iconv/codec.h"

#include <bit>
#include <cerrno>
#include <clocale>
#include <cstring>
#include <iconv.h>
#include <langinfo.h>
#include <map>
#include <utility>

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

char16_t escaped(unsigned char byte) {
    return byte >= 0x80 ? static_cast<char16_t>(0xDC00 + byte) : static_cast<char16_t>(byte);
}

bool is_escaped_byte(char16_t unit) { return unit >= 0xDC80 && unit <= 0xDCFF; }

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
            out += static_cast<char>(unit - 0xDC00);
        } else {
            out.resize(start);
            return false;
        }
    }
    return true;
}

}  // namespace

std::u16string decode(std::string_view bytes, const std::string& charset) {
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

bool encode(std::u16string_view text, const std::string& charset, std::string& out) {
    iconv_t cd = converters().get(charset.c_str(), utf16);
    if (cd == no_converter) return encode_as_ascii(text, out);

    const std::size_t start = out.size();
    // Two bytes a unit holds code page 932; UTF-8 (three) grows it below.
    std::size_t capacity = start + text.size() * 2 + 16;
    resize_for_overwrite(out, capacity);
    std::size_t used = start;  // bytes in `out`

    char* in = reinterpret_cast<char*>(const_cast<char16_t*>(text.data()));
    std::size_t in_left = text.size() * sizeof(char16_t);
    for (;;) {
        char* next = out.data() + used;
        std::size_t out_left = capacity - used;
        const bool flushing = in_left == 0;  // a stateful charset ends at rest
        const std::size_t result = flushing ? iconv(cd, nullptr, nullptr, &next, &out_left)
                                            : iconv(cd, &in, &in_left, &next, &out_left);
        const int error = errno;
        used = capacity - out_left;
        if (result != failed) {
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
        out[used++] = static_cast<char>(unit - 0xDC00);
        in += sizeof unit;
        in_left -= sizeof unit;
    }
    out.resize(used);
    return true;
}

std::string locale_charset() {
    std::setlocale(LC_CTYPE, "");
    return nl_langinfo(CODESET);
}

}  // namespace platform::codec
