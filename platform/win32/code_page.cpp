// Text in any code page Windows has (the ANSI code page in force, 932, 65001, ...),
// losslessly. MultiByteToWideChar alone cannot do it: without flags it
// turns an invalid sequence into U+30FB (and under Wine may swallow the byte after it),
// and with MB_ERR_INVALID_CHARS it fails the whole call. So the bytes are converted in
// chunks, strictly, and only a chunk that fails is walked a character at a time.
#include "platform/win32/backend.h"

#include <algorithm>
#include <string>

#include "platform/cp932/duplicates.h"
#include "platform/escaped_bytes.h"

namespace platform {

using win32::wide;

namespace {

constexpr std::size_t chunk_bytes = 64 * 1024;

bool is_high_surrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }

// Bytes that code page 932 does not define although Windows maps them to a control
// character (0x80) or to private use (0xA0, 0xFD..0xFF: U+F8F0..U+F8F3): escaped, so the
// editor shows them as what they are and they come back as the same byte.
bool undefined_single(UINT code_page, unsigned char byte) {
    return code_page == 932 && (byte == 0x80 || byte == 0xA0 || byte >= 0xFD);
}

// Strict conversion of a run of bytes; false when any of it is not a character.
bool convert_strict(UINT code_page, const char* bytes, int count, Text& out) {
    if (count == 0) return true;
    const int length = MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes, count, nullptr, 0);
    if (length <= 0) return false;
    const std::size_t at = out.size();
    out.resize(at + static_cast<std::size_t>(length));
    MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes, count,
                        reinterpret_cast<wchar_t*>(out.data() + at), length);
    return true;
}

// How many bytes the character starting with `byte` claims: by the UTF-8 patterns in code
// page 65001, by lead bytes in double-byte code pages.
std::size_t claimed_width(UINT code_page, unsigned char byte) {
    if (code_page == CP_UTF8) return byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    return IsDBCSLeadByteEx(code_page, byte) ? 2 : 1;
}

bool is_utf8_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// One character at a time: a lead byte with its trail bytes, else a single byte; what
// does not convert is escaped byte by byte (the next byte is then tried on its own).
void decode_walking(UINT code_page, std::string_view bytes, Text& out) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte < 0x80) {
            out += static_cast<char16_t>(byte);
            ++i;
            continue;
        }
        if (!undefined_single(code_page, byte)) {
            const std::size_t width = std::min(claimed_width(code_page, byte), bytes.size() - i);
            if (convert_strict(code_page, bytes.data() + i, static_cast<int>(width), out)) {
                i += static_cast<std::size_t>(width);
                continue;
            }
        }
        out += escaped_bytes::escape(byte);
        ++i;
    }
}

// True when a code page 932 duplicate code starts at `i`.
bool duplicate_at(std::string_view bytes, std::size_t i) {
    if (i + 1 >= bytes.size() || !cp932::may_start_duplicate(static_cast<unsigned char>(bytes[i]))) return false;
    return cp932::duplicate_at(static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[i]) << 8 |
                                                          static_cast<unsigned char>(bytes[i + 1]))) != nullptr;
}

// The end of a chunk starting at `begin`: about chunk_bytes long, never splitting a
// character of the code page (its lead bytes, or UTF-8's patterns), so that a chunk
// converts on its own.
// `duplicate` is set when a code page 932 code is met that is not its character's usual one.
std::size_t chunk_end(UINT code_page, std::string_view bytes, std::size_t begin, bool& clean, bool& duplicate) {
    std::size_t i = begin;
    clean = true;
    while (i < bytes.size() && i - begin < chunk_bytes) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte < 0x80) {
            ++i;
        } else if (undefined_single(code_page, byte)) {
            clean = false;
            ++i;
        } else if (code_page == CP_UTF8) {
            // A lead byte with its continuation bytes, as far as they go.
            std::size_t width = claimed_width(code_page, byte);
            std::size_t k = 1;
            while (k < width && i + k < bytes.size() &&
                   is_utf8_continuation(static_cast<unsigned char>(bytes[i + k])))
                ++k;
            i += k;
        } else if (IsDBCSLeadByteEx(code_page, byte)) {
            // The pair may prove invalid, and the decoder then reads from its second byte:
            // both places are looked at (a false alarm costs one walk, nothing more).
            if (code_page == 932 && (duplicate_at(bytes, i) || duplicate_at(bytes, i + 1))) duplicate = true;
            i += 2;
        } else {
            ++i;
        }
    }
    return std::min(i, bytes.size());
}

// The code page a charset names, as iconv names them: "UTF-8", "CP932", "CP1252".
bool same_name(std::string_view a, std::string_view b) {
    auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return upper(x) == upper(y); });
}

UINT code_page_of(const std::string& charset) {
    if (same_name(charset, "UTF-8") || same_name(charset, "UTF8")) return CP_UTF8;
    if (same_name(charset, "WINDOWS-31J")) return 932;
    if (charset.size() > 2 && (charset[0] == 'C' || charset[0] == 'c') && (charset[1] == 'P' || charset[1] == 'p')) {
        UINT number = 0;
        for (std::size_t i = 2; i < charset.size(); ++i) {
            if (charset[i] < '0' || charset[i] > '9' || number > 100000) return GetACP();
            number = number * 10 + static_cast<UINT>(charset[i] - '0');
        }
        return number;
    }
    return GetACP();
}

Text decode_in(UINT code_page, std::string_view bytes, std::vector<UnusualCode>* unusual) {
    Text out;
    out.reserve(bytes.size());
    bool duplicate = false;
    std::size_t begin = 0;
    while (begin < bytes.size()) {
        bool clean = true;
        const std::size_t end = chunk_end(code_page, bytes, begin, clean, duplicate);
        const std::string_view chunk = bytes.substr(begin, end - begin);
        const std::size_t before = out.size();
        if (!clean || !convert_strict(code_page, chunk.data(), static_cast<int>(chunk.size()), out)) {
            out.resize(before);
            decode_walking(code_page, chunk, out);
        }
        begin = end;
    }
    if (unusual && duplicate) *unusual = cp932::unusual_codes(bytes, out);
    return out;
}

}  // namespace

std::string default_charset() {
    const UINT code_page = GetACP();
    if (code_page == CP_UTF8) return "UTF-8";
    return "CP" + std::to_string(code_page);
}

Text decode(FileBytes&& bytes, const std::string& charset, std::vector<UnusualCode>* unusual) {
    return decode_in(code_page_of(charset), bytes.view(), unusual);
}

bool encode(std::u16string_view text, const std::string& charset, std::string& out) {
    const UINT code_page = code_page_of(charset);
    // UTF-8 and UTF-7 take no used-default flag; they report through the error flag.
    const bool unicode_page = code_page == CP_UTF8 || code_page == CP_UTF7;
    const std::size_t start = out.size();
    auto encode_run = [&](std::u16string_view run) {
        if (run.empty()) return true;
        const DWORD flags = unicode_page ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
        BOOL used_default = FALSE;
        BOOL* used = unicode_page ? nullptr : &used_default;
        const int count = static_cast<int>(run.size());
        const int length = WideCharToMultiByte(code_page, flags, wide(run), count, nullptr, 0, nullptr, used);
        if (length <= 0 || used_default) return false;
        const std::size_t at = out.size();
        out.resize(at + static_cast<std::size_t>(length));
        WideCharToMultiByte(code_page, flags, wide(run), count, out.data() + at, length, nullptr, used);
        return !used_default;
    };
    bool carried = false;  // a byte written as it was carried
    std::size_t run_start = 0;
    bool ok = true;
    for (std::size_t i = 0; ok && i < text.size(); ++i) {
        // An escape is a low surrogate standing alone; after a high one it is half of an
        // ordinary pair.
        if (!escaped_bytes::is_escaped(text[i]) || (i > 0 && is_high_surrogate(text[i - 1]))) continue;
        ok = encode_run(text.substr(run_start, i - run_start));
        out += escaped_bytes::byte_of(text[i]);
        carried = true;
        run_start = i + 1;
    }
    ok = ok && encode_run(text.substr(run_start));
    // A carried byte may make a character with its neighbours (81 then 40 reads as
    // U+3000): such a text would not come back, and is refused like any other.
    if (ok && carried) ok = decode_in(code_page, std::string_view(out).substr(start), nullptr) == text;
    if (!ok) out.resize(start);
    return ok;
}

}  // namespace platform
