// The one rule for bytes that do not decode: a byte 0x80..0xFF that is no character in the
// file's encoding travels through the editor as the lone surrogate U+DC00 + byte (Python's
// "surrogateescape"), and is written back as that same byte. Every codec uses it.
#pragma once

namespace platform::escaped_bytes {

constexpr char16_t escape(unsigned char byte) { return static_cast<char16_t>(0xDC00 + byte); }
constexpr bool is_escaped(char16_t unit) { return unit >= 0xDC80 && unit <= 0xDCFF; }
constexpr char byte_of(char16_t unit) { return static_cast<char>(unit - 0xDC00); }

}  // namespace platform::escaped_bytes
