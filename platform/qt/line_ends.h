// How a text ended its lines, so that a text box can give back exactly what it was given.
//
// A text document turns CR LF, a lone CR, a lone LF, U+2029 and the two frame marks
// U+FDD0/U+FDD1 into block breaks and forgets which it was. A text that ends every line
// the same way (CR LF, CR or LF) is "uniform": its breaks are spelled back that way,
// lines the user adds included. Any other text is "mixed": each block then records the
// break before it (in its QTextBlockUserData), and a line the user adds gets CR LF.
#pragma once

#include <string>
#include <string_view>

namespace platform::qt {

enum class LineEnd : int { crlf = 0, cr, lf, paragraph, frame_begin, frame_end };

struct LineEnds {
    bool mixed = false;
    LineEnd uniform = LineEnd::crlf;  // also for a text without any break
};

// How `text` spells the break at `i`, and its length; length 0 when `i` is no break.
struct Break {
    LineEnd kind;
    std::size_t length;
};
Break break_at(std::u16string_view text, std::size_t i);

LineEnds classify(std::u16string_view text);

std::u16string_view spelling(LineEnd kind);

}  // namespace platform::qt
