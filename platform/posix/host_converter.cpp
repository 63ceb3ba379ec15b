// The host converter where iconv is the converter (POSIX, and the fake the tests run on).
#include "text/host_converter.h"

#include <bit>
#include <cerrno>
#include <iconv.h>
#include <map>
#include <utility>

namespace text {

namespace {

// The program's UTF-16 in memory, in the machine's byte order, with no byte-order mark.
constexpr const char* utf16 = std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";

const iconv_t no_converter = reinterpret_cast<iconv_t>(-1);
constexpr std::size_t failed = static_cast<std::size_t>(-1);

// Opening a converter loads a gconv module and builds its tables: done once per charset
// and direction, each handed out at its initial state, all closed at exit. One thread
// only. A charset iconv does not know converts as ASCII.
iconv_t converter(const char* to, const char* from) {
    static struct Converters {
        std::map<std::pair<std::string, std::string>, iconv_t> open;
        ~Converters() {
            for (auto& entry : open)
                if (entry.second != no_converter) iconv_close(entry.second);
        }
    } converters;
    auto key = std::make_pair(std::string(to), std::string(from));
    auto found = converters.open.find(key);
    if (found == converters.open.end()) {
        iconv_t cd = iconv_open(to, from);
        if (cd == no_converter) {
            const bool to_text = key.first == utf16;
            cd = to_text ? iconv_open(utf16, "ASCII") : iconv_open("ASCII", utf16);
        }
        found = converters.open.emplace(std::move(key), cd).first;
    }
    iconv_t cd = found->second;
    if (cd != no_converter) iconv(cd, nullptr, nullptr, nullptr, nullptr);
    return cd;
}

}  // namespace

std::size_t host_decode(std::string_view bytes, const std::string& charset, std::u16string& text) {
    iconv_t cd = converter(utf16, charset.c_str());
    if (cd == no_converter) return 0;
    char* in = const_cast<char*>(bytes.data());  // iconv does not write through it
    std::size_t in_left = bytes.size();
    const std::size_t start = text.size();
    // One unit a byte is enough for most charsets; one that gives more (a base letter and
    // its combining mark from one code) grows it below.
    std::size_t capacity = bytes.size() + 16;
    text.resize(start + capacity);
    std::size_t used = 0;
    for (;;) {
        char* out = reinterpret_cast<char*>(text.data() + start + used);
        std::size_t out_left = (capacity - used) * sizeof(char16_t);
        // Once the input is spent, a stateful charset is brought back to rest.
        const bool flushing = in_left == 0;
        const std::size_t result = flushing ? iconv(cd, nullptr, nullptr, &out, &out_left)
                                            : iconv(cd, &in, &in_left, &out, &out_left);
        const int error = errno;
        used = capacity - out_left / sizeof(char16_t);
        if (result == failed && error == E2BIG) {
            capacity += capacity / 2 + 16;
            text.resize(start + capacity);
            continue;
        }
        // EILSEQ (a byte that starts no character), EINVAL (one cut off by the end): the
        // converted start stands. Or the whole is done.
        if (result == failed || flushing) break;
    }
    text.resize(start + used);
    return bytes.size() - in_left;
}

bool host_encode(std::u16string_view text, const std::string& charset, std::string& out) {
    iconv_t cd = converter(charset.c_str(), utf16);
    if (cd == no_converter) return false;
    const std::size_t start = out.size();
    char* in = reinterpret_cast<char*>(const_cast<char16_t*>(text.data()));
    std::size_t in_left = text.size() * sizeof(char16_t);
    // Two bytes a unit holds most charsets; one that needs more grows it below.
    std::size_t capacity = text.size() * 2 + 16;
    out.resize(start + capacity);
    std::size_t used = 0;
    for (bool flushed = false; !flushed;) {
        char* next = out.data() + start + used;
        std::size_t out_left = capacity - used;
        // The end of the text: a stateful charset goes back to its initial state.
        const bool flushing = in_left == 0;
        const std::size_t result = flushing ? iconv(cd, nullptr, nullptr, &next, &out_left)
                                            : iconv(cd, &in, &in_left, &next, &out_left);
        const int error = errno;
        used = capacity - out_left;
        if (result == failed && error == E2BIG) {
            capacity += capacity / 2 + 16;
            out.resize(start + capacity);
            continue;
        }
        // A character the charset lacks or a lone surrogate (failed), or a count of
        // irreversible conversions: a character written as another one.
        if (result != 0) {
            out.resize(start);
            return false;
        }
        flushed = flushing;
    }
    out.resize(start + used);
    return true;
}


}  // namespace text
