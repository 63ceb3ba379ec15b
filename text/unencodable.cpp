// Where a text holds what a character set cannot hold: found in one pass over the text,
// each character looked up once. Only a byte carried as itself (one that did not decode)
// can make a character that has a code fail, by joining the bytes after it into another
// character; so only near one is a short stretch encoded and read back.
#include "text/codec.h"

#include <algorithm>
#include <array>

namespace text {

namespace {

bool is_high_surrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// A character at its units in the text: one unit, or a surrogate pair.
struct Character {
    std::size_t at = 0, size = 0;
};

// The characters a carried byte may join: a sequence is at most four bytes (UTF-8), and
// each character gives at least one.
constexpr std::size_t joined_at_most = 3;

class Search {
public:
    Search(std::u16string_view text, const std::string& charset, std::size_t most)
        : text_(text), charset_(charset), set_(charset_named(charset)), most_(most) {}

    Unencodables run() {
        std::size_t number = 1;
        for (std::size_t start = 0; start < text_.size(); ++number) {
            const std::size_t end = std::min(text_.find_first_of(u"\r\n", start), text_.size());
            std::size_t next = end;
            if (next < text_.size()) next += text_.substr(next, 2) == u"\r\n" ? 2 : 1;
            // A host's converter is asked about a line before its characters: most lines hold.
            if (set_ != Charset::other || !encodes(text_.substr(start, next - start))) line(start, end, number);
            start = next;
        }
        return std::move(found_);
    }

private:
    // The characters of the line from `start` to `end` (its line end left out: ASCII, which
    // every character set holds and no carried byte joins).
    void line(std::size_t start, std::size_t end, std::size_t number) {
        std::array<Character, joined_at_most> kept{};  // the last characters that were held
        std::size_t held = 0;                          // how many of `kept` are set
        std::size_t column = 0;
        for (std::size_t at = start; at < end;) {
            const std::size_t size =
                is_high_surrogate(text_[at]) && at + 1 < end && is_low_surrogate(text_[at + 1]) ? 2 : 1;
            const Character c{at, size};
            ++column;
            at += size;
            const bool has_code = holds(c);
            if (has_code && !joins(kept, held, c)) {
                std::rotate(kept.begin(), kept.begin() + 1, kept.end());
                kept.back() = c;
                held = std::min(held + 1, joined_at_most);
                continue;
            }
            ++found_.count;
            found_.alone += has_code ? 0 : 1;
            if (found_.first.size() < most_) found_.first.push_back({number, column, character(c), !has_code});
        }
    }

    // Whether the character has a code of its own. An escaped byte has itself, unless that
    // byte alone reads as a character (D4 is ﾔ in code page 932): asked of the codec.
    bool holds(const Character& c) {
        const char16_t unit = text_[c.at];
        if (set_ == Charset::other || (c.size == 1 && escaped_bytes::is_escaped(unit)))
            return encodes(text_.substr(c.at, c.size));
        if (set_ == Charset::cp932) return c.size == 1 && cp932_holds(unit);
        return c.size == 2 || (!is_low_surrogate(unit) && !is_high_surrogate(unit));
    }

    // Whether the character's bytes, after those of the characters held before it in its
    // line, read back as something else. Code page 932 and UTF-8 are exact but for a
    // carried byte; a host's converter is asked each time.
    bool joins(const std::array<Character, joined_at_most>& kept, std::size_t held, const Character& c) {
        const auto before = kept.end() - static_cast<std::ptrdiff_t>(held);
        auto carried = [&](const Character& k) { return k.size == 1 && escaped_bytes::is_escaped(text_[k.at]); };
        if (held == 0 || (set_ != Charset::other && !carried(c) && std::none_of(before, kept.end(), carried)))
            return false;
        stretch_.clear();
        for (auto k = before; k != kept.end(); ++k) stretch_ += text_.substr(k->at, k->size);
        stretch_ += text_.substr(c.at, c.size);
        return !encodes(stretch_);
    }

    bool encodes(std::u16string_view part) {
        bytes_.clear();
        return encode(part, charset_, bytes_);
    }

    char32_t character(const Character& c) const {
        if (c.size == 2) return 0x10000 + ((char32_t{text_[c.at]} - 0xD800) << 10) + (text_[c.at + 1] - 0xDC00);
        return text_[c.at];
    }

    const std::u16string_view text_;
    const std::string& charset_;
    const Charset set_;
    const std::size_t most_;
    Unencodables found_;
    std::u16string stretch_;  // reused: no allocation a character
    std::string bytes_;
};

}  // namespace

Unencodables unencodables(std::u16string_view text, const std::string& charset, std::size_t most) {
    return Search(text, charset, most).run();
}

std::optional<Unencodable> first_unencodable(std::u16string_view text, const std::string& charset) {
    Unencodables found = unencodables(text, charset, 1);
    if (found.first.empty()) return std::nullopt;
    return found.first.front();
}

}  // namespace text
