/*
 * Finds code page 932's non-usual codes in a table kept by code, and locates them in decoded text
 * by walking the bytes and the text together, each unit moving the byte position on by its
 * width_of.
 */
#include "platform/cp932/duplicates.h"

#include <algorithm>
#include <array>

namespace platform::cp932 {

namespace {

constexpr Duplicate table[] = {
#include "platform/cp932/duplicates_table.inc"
};

}  // namespace

std::span<const Duplicate> duplicates() { return table; }

// This is a binary search: the included table must stay sorted by code, or lower_bound misses
// entries.
const Duplicate* duplicate_at(std::uint16_t code) {
    const auto* found = std::lower_bound(std::begin(table), std::end(table), code,
                                         [](const Duplicate& d, std::uint16_t c) { return d.code < c; });
    return found != std::end(table) && found->code == code ? found : nullptr;
}

std::vector<UnusualCode> unusual_codes(std::string_view bytes, std::u16string_view text) {
    std::vector<UnusualCode> unusual;
    std::size_t at = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::size_t width = width_of(text[i]);
        // Lead byte 0xED and trail 0x40 make code 0xED40; at + 1 < bytes.size() keeps the trail
        // byte within the bytes.
        if (width == 2 && at + 1 < bytes.size() && may_start_duplicate(static_cast<unsigned char>(bytes[at]))) {
            const auto code = static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) << 8 |
                                                         static_cast<unsigned char>(bytes[at + 1]));
            // The walk is where it should be only if the code is that character's.
            const Duplicate* d = duplicate_at(code);
            if (d && d->character == text[i]) unusual.push_back({i, code});
        }
        at += width;
    }
    return unusual;
}

}  // namespace platform::cp932
