// iconv itself, strictly, for tests that hold the core's codec against the host's own
// converter (glibc, where the table was made from).
#pragma once

#include <bit>
#include <cerrno>
#include <iconv.h>
#include <optional>
#include <string>
#include <string_view>

namespace mavo_test::iconv_reference {

inline const char* utf16() { return std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE"; }

// The whole of `bytes` converted at once; nothing when any of it does not convert, or when
// iconv counts a conversion it cannot reverse.
inline std::optional<std::string> convert(std::string_view bytes, const char* to, const char* from) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    std::string out(bytes.size() * 4 + 16, '\0');
    char* in = const_cast<char*>(bytes.data());
    std::size_t in_left = bytes.size();
    char* next = out.data();
    std::size_t out_left = out.size();
    std::size_t result = iconv(cd, &in, &in_left, &next, &out_left);
    if (result == 0) result = iconv(cd, nullptr, nullptr, &next, &out_left);
    iconv_close(cd);
    if (result != 0 || in_left != 0) return std::nullopt;
    out.resize(out.size() - out_left);
    return out;
}

inline std::optional<std::u16string> decode(std::string_view bytes, const char* charset) {
    const std::optional<std::string> units = convert(bytes, utf16(), charset);
    if (!units) return std::nullopt;
    return std::u16string(reinterpret_cast<const char16_t*>(units->data()), units->size() / 2);
}

inline std::optional<std::string> encode(std::u16string_view text, const char* charset) {
    return convert({reinterpret_cast<const char*>(text.data()), text.size() * 2}, charset, utf16());
}

}  // namespace mavo_test::iconv_reference
