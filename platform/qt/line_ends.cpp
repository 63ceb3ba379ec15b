/*
 * Finds how a text breaks its lines and spells each kind back: classify walks the text with
 * break_at, keeping the first break's kind and marking the text mixed when a later break differs
 * or when that kind is not CR LF, CR or LF.
 */
#include "platform/qt/line_ends.h"

namespace platform::qt {

Break break_at(std::u16string_view text, std::size_t i) {
    switch (text[i]) {
    case u'\r':
        // CR LF counts as one break of length 2, so classify steps over both; a CR at the text's
        // end is a lone CR.
        if (i + 1 < text.size() && text[i + 1] == u'\n') return {LineEnd::crlf, 2};
        return {LineEnd::cr, 1};
    case u'\n': return {LineEnd::lf, 1};
    case u'\u2029': return {LineEnd::paragraph, 1};
    case u'\uFDD0': return {LineEnd::frame_begin, 1};
    case u'\uFDD1': return {LineEnd::frame_end, 1};
    // The kind means nothing here; callers check the length.
    default: return {LineEnd::crlf, 0};
    }
}

LineEnds classify(std::u16string_view text) {
    LineEnds result;
    bool seen = false;
    for (std::size_t i = 0; i < text.size();) {
        const char16_t c = text[i];
        // Most characters are none of the six: one comparison settles them.
        if (c > u'\r' && c < u'\u2029') {
            ++i;
            continue;
        }
        const Break b = break_at(text, i);
        if (b.length == 0) {
            ++i;
            continue;
        }
        if (!seen) {
            result.uniform = b.kind;
            seen = true;
        } else if (b.kind != result.uniform) {
            result.mixed = true;
        }
        i += b.length;
    }
    if (result.uniform != LineEnd::crlf && result.uniform != LineEnd::cr &&
        result.uniform != LineEnd::lf) {
        result.mixed = true;
    }
    // Mixed text reports CR LF, the break given to lines the user adds.
    if (result.mixed) result.uniform = LineEnd::crlf;
    return result;
}

std::u16string_view spelling(LineEnd kind) {
    switch (kind) {
    case LineEnd::crlf: return u"\r\n";
    case LineEnd::cr: return u"\r";
    case LineEnd::lf: return u"\n";
    case LineEnd::paragraph: return u"\u2029";
    case LineEnd::frame_begin: return u"\uFDD0";
    case LineEnd::frame_end: return u"\uFDD1";
    }
    return u"\r\n";
}

}  // namespace platform::qt
