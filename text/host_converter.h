// The one thing text/ asks of the host: converting the character sets it does not convert
// itself (all but UTF-8 and code page 932). Declared here, defined by each host (iconv on
// POSIX, the code page functions on Windows), chosen when a program links.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace text {

// Appends to `text` the characters of the longest start of `bytes` that converts whole
// (a character cut off by the end of `bytes` is not part of it) and returns how many bytes
// that was: 0 when the first byte starts no character. An unknown charset converts ASCII.
std::size_t host_decode(std::string_view bytes, const std::string& charset, std::u16string& text);

// Appends `text`, which holds no escaped byte, converted to `charset`. False, with `out`
// as it was, when a character cannot be held exactly (never written as a stand-in or as
// another character where the host can tell).
bool host_encode(std::u16string_view text, const std::string& charset, std::string& out);

}  // namespace text
