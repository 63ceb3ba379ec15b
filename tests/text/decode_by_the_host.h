// The reference the codec's tests and its fuzz target hold a host-converted text against.
#pragma once

#include <string>
#include <string_view>

#include "text/codec.h"
#include "text/host_converter.h"

namespace mavo_test {

// Iconv's way of reading a whole text, as the host converts a charset the core does not
// know: as far as it goes, a byte carried where it stops, on from the next.
inline std::u16string decode_by_the_host(std::string_view bytes, const char* charset) {
    std::u16string text;
    while (!bytes.empty()) {
        bytes.remove_prefix(text::host_decode(bytes, charset, text));
        if (bytes.empty()) break;
        const auto b = static_cast<unsigned char>(bytes.front());
        text += b < 0x80 ? static_cast<char16_t>(b) : text::escaped_bytes::escape(b);
        bytes.remove_prefix(1);
    }
    return text;
}

}  // namespace mavo_test
