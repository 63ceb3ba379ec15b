// The Shift_JIS samples the tests share: the hard cases of code page 932, each once.
#pragma once

#include <string>

namespace samples {

// ソ (83 5C) and 表 (95 5C), whose trail byte is a backslash; ① (87 40), a NEC special;
// ～ (81 60), the full-width tilde; half-width ｱ (B1).
inline const std::string sjis = "\x83\x5C\x95\x5C\x87\x40\x81\x60\xB1";
inline const std::u16string sjis_text = u"ソ表①～ｱ";

// Bytes that are no character of code page 932: a lead byte before a byte that cannot
// trail it (the space stays a space), then single bytes 932 leaves undefined.
inline const std::string invalid = "\x81\x20\x80\xA0\xFD\xFE\xFF";
inline const std::u16string invalid_text = u"\xDC81 \xDC80\xDCA0\xDCFD\xDCFE\xDCFF";

}  // namespace samples
