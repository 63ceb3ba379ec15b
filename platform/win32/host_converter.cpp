// The host converter on Windows: text in an ANSI code page other than UTF-8 and 932 (which
// the core converts itself), strictly. MultiByteToWideChar without flags would turn an
// invalid sequence into U+30FB (and under Wine may swallow the byte after it); with
// MB_ERR_INVALID_CHARS it fails the whole call. So runs are converted strictly, and a run
// that fails is walked a character at a time up to the one that does not convert.
#include "platform/win32/backend.h"
#include "text/host_converter.h"

#include <algorithm>
#include <string>

namespace text {

using platform::Text;
using platform::win32::wide;

namespace {

// The code page a charset names: "CP1252" is 1252, "EUC-JP" (as the core names what it
// finds) 20932; any other name the code page in force.
UINT code_page_of(const std::string& charset) {
    if (charset == "EUC-JP") return 20932;
    if (charset.size() < 3 || (charset[0] != 'C' && charset[0] != 'c') || (charset[1] != 'P' && charset[1] != 'p'))
        return GetACP();
    UINT number = 0;
    for (std::size_t i = 2; i < charset.size(); ++i) {
        if (charset[i] < '0' || charset[i] > '9' || number > 100000) return GetACP();
        number = number * 10 + static_cast<UINT>(charset[i] - '0');
    }
    return number;
}

// Strict conversion of a run of bytes, appended to `out`; false, with `out` as it was,
// when any of it is not a character.
bool convert_strict(UINT code_page, std::string_view bytes, Text& out) {
    if (bytes.empty()) return true;
    const int count = static_cast<int>(bytes.size());
    const int length = MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes.data(), count, nullptr, 0);
    if (length <= 0) return false;
    const std::size_t at = out.size();
    out.resize(at + static_cast<std::size_t>(length));
    MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes.data(), count,
                        reinterpret_cast<wchar_t*>(out.data() + at), length);
    return true;
}

// How many bytes the character starting with `byte` claims, by the code page's lead bytes.
std::size_t width_of(UINT code_page, unsigned char byte) { return IsDBCSLeadByteEx(code_page, byte) ? 2 : 1; }

// The end of a run from `begin` of about `length` bytes that splits no character.
std::size_t run_end(UINT code_page, std::string_view bytes, std::size_t begin, std::size_t length) {
    std::size_t i = begin;
    while (i < bytes.size() && i - begin < length) i += width_of(code_page, static_cast<unsigned char>(bytes[i]));
    return std::min(i, bytes.size());
}

}  // namespace

std::size_t host_decode(std::string_view bytes, const std::string& charset, Text& text) {
    const UINT code_page = code_page_of(charset);
    // Runs grow from a small one, so that a text with many bytes that do not decode, which
    // comes back here after each, is not converted in vain over and over.
    std::size_t done = 0, length = 256;
    while (done < bytes.size()) {
        const std::size_t end = run_end(code_page, bytes, done, length);
        if (convert_strict(code_page, bytes.substr(done, end - done), text)) {
            done = end;
            length = std::min<std::size_t>(length * 2, 64 * 1024);
            continue;
        }
        while (done < end) {
            const std::size_t width = std::min(width_of(code_page, static_cast<unsigned char>(bytes[done])), bytes.size() - done);
            if (!convert_strict(code_page, bytes.substr(done, width), text)) return done;
            done += width;
        }
    }
    return done;
}

bool host_encode(std::u16string_view text, const std::string& charset, std::string& out) {
    if (text.empty()) return true;
    const UINT code_page = code_page_of(charset);
    // No best fit: a character the code page lacks is refused, never written as another.
    BOOL used_default = FALSE;
    const int count = static_cast<int>(text.size());
    const int length =
        WideCharToMultiByte(code_page, WC_NO_BEST_FIT_CHARS, wide(text), count, nullptr, 0, nullptr, &used_default);
    if (length <= 0 || used_default) return false;
    const std::size_t at = out.size();
    out.resize(at + static_cast<std::size_t>(length));
    WideCharToMultiByte(code_page, WC_NO_BEST_FIT_CHARS, wide(text), count, out.data() + at, length, nullptr,
                        &used_default);
    return true;
}

}  // namespace text
