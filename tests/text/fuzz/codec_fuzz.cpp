// libFuzzer target for the core's codec. The first byte picks the case, the rest is the
// input:
//   0: bytes read as code page 932 and written back with the codes kept by line: the same
//      bytes, through both ways of reading (a whole buffer, and in place); iconv, read
//      the way the host reads a charset the core does not know, gives the same text.
//   1: bytes read as UTF-8 and written back: the same bytes, and iconv's text; the
//      character-set rule calls clean UTF-8 with a long sequence UTF-8.
//   2: UTF-16 (the bytes taken in pairs) written in code page 932 and in UTF-8: refused
//      with the output untouched, or read back as the same text; the characters found
//      that cannot be written are some exactly when it is refused, and the text without
//      them is written.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "text/codec.h"
#include "tests/text/decode_by_the_host.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

using mavo_test::decode_by_the_host;

void cp932_bytes(std::string_view bytes) {
    std::vector<text::DuplicateCodeAt> met;
    const std::u16string text = text::decode(bytes, "CP932", &met);
    check(text == decode_by_the_host(bytes, "CP932"));

    std::vector<text::DuplicateCodeAt> met_in_place;
    check(text::decode(text::FileBytes::of(bytes), "CP932", &met_in_place) == text);
    check(met_in_place.size() == met.size());
    for (std::size_t i = 0; i < met.size(); ++i)
        check(met_in_place[i].at == met[i].at && met_in_place[i].code == met[i].code);

    std::string out;
    check(text::DuplicateCodes(text, met).encode(text, "CP932", out));
    check(out == bytes);
}

void utf8_bytes(std::string_view bytes) {
    const std::u16string text = text::decode(bytes, "UTF-8");
    check(text == decode_by_the_host(bytes, "UTF-8"));
    std::string out;
    check(text::encode(text, "UTF-8", out));
    check(out == bytes);
    // Valid UTF-8 is exactly what decodes without a carried byte.
    // (A low surrogate after a high one is half of a pair, not a carried byte.)
    bool carried = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool after_high = i > 0 && text[i - 1] >= 0xD800 && text[i - 1] <= 0xDBFF;
        carried = carried || (text[i] >= 0xDC80 && text[i] <= 0xDCFF && !after_high);
    }
    bool long_sequence = false;
    for (char16_t unit : text) long_sequence = long_sequence || (unit >= 0x800 && !(unit >= 0xDC80 && unit <= 0xDCFF));
    if (!carried && long_sequence) {
        check(text::source_charset(bytes, "UTF-8") == "UTF-8");
        check(text::source_charset(bytes, "CP932") == "UTF-8");  // Japanese Windows too
    }
}

// `text` with the characters at the places given (in text order) taken out.
std::u16string without(std::u16string_view text, const std::vector<text::Unencodable>& places) {
    std::u16string rest;
    std::size_t line = 1, column = 0, next = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (unit == u'\n' || (unit == u'\r' && (i + 1 == text.size() || text[i + 1] != u'\n'))) {
            rest += unit;
            ++line, column = 0;
            continue;
        }
        const bool pair = unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
                          text[i + 1] <= 0xDFFF;
        ++column;
        if (next < places.size() && places[next].line == line && places[next].column == column)
            ++next;
        else
            rest.append(text.substr(i, pair ? 2 : 1));
        if (pair) ++i;
    }
    return rest;
}

void utf16_text(std::string_view bytes) {
    std::u16string text(bytes.size() / 2, u'\0');
    std::memcpy(text.data(), bytes.data(), text.size() * 2);
    for (const char* charset : {"CP932", "UTF-8"}) {
        std::string out = "kept";
        const bool written = text::encode(text, charset, out);
        if (written) {
            check(out.starts_with("kept"));
            check(text::decode(std::string_view(out).substr(4), charset) == text);
        } else {
            check(out == "kept");
        }
        const text::Unencodables found = text::unencodables(text, charset, text.size());
        check((found.count == 0) == written);
        check(found.first.size() == found.count);
        std::string rest;
        check(text::encode(without(text, found.first), charset, rest));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 3) {
        case 0: cp932_bytes(rest); break;
        case 1: utf8_bytes(rest); break;
        default: utf16_text(rest); break;
    }
    return 0;
}
