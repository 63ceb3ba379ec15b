#include "text/codec.h"

#include "text/line_pairing.h"

#include <algorithm>
#include <utility>

namespace text {

namespace {

using namespace line_pairing;

// Writes a new text: runs at usual codes and, in order, each code kept at its place. A line
// that holds an escaped byte is written whole: an escaped byte beside a kept code could join
// it, so the line must read back as itself, or it gets the usual codes.
class KeptCodeWriter {
public:
    KeptCodeWriter(std::u16string_view text, const std::vector<std::size_t>& ends, const std::string& charset,
                   std::string& out)
        : text_(text), ends_(ends), charset_(charset), out_(out), start_(out.size()) {}

    // Codes come in the order of their places.
    void keep(std::size_t at, std::uint16_t code) {
        if (at >= line_end_) {
            finish_line();
            while (ends_[line_] <= at) ++line_;
            line_start_ = line_ == 0 ? 0 : ends_[line_ - 1];
            line_end_ = ends_[line_];
            const std::u16string_view line = text_.substr(line_start_, line_end_ - line_start_);
            escaped_ = std::any_of(line.begin(), line.end(), escaped_bytes::is_escaped);
        }
        if (escaped_) {
            in_line_.push_back({at - line_start_, code});
            return;
        }
        // Whole characters only, each at a code of its own: they read back as themselves.
        write_to(at);
        out_ += static_cast<char>(code >> 8);
        out_ += static_cast<char>(code & 0xFF);
        done_ = at + 1;
    }

    // False, with `out` as it was, when a character cannot be held.
    bool finish() {
        finish_line();
        write_to(text_.size());
        if (failed_) out_.resize(start_);
        return !failed_;
    }

private:
    void write_to(std::size_t end) {
        failed_ = failed_ || !text::encode(text_.substr(done_, end - done_), charset_, out_);
        done_ = end;
    }

    void finish_line() {
        if (in_line_.empty()) return;
        const std::u16string_view line = text_.substr(line_start_, line_end_ - line_start_);
        write_to(line_start_);
        failed_ = failed_ || !encode_keeping(line, in_line_, charset_, out_);
        done_ = line_end_;
        in_line_.clear();
    }

    const std::u16string_view text_;
    const std::vector<std::size_t>& ends_;
    const std::string& charset_;
    std::string& out_;
    const std::size_t start_;  // of `out`
    std::size_t done_ = 0;     // units of the text written
    bool failed_ = false;
    std::size_t line_ = 0, line_start_ = 0, line_end_ = 0;  // the line of the last code kept
    bool escaped_ = false;
    std::vector<DuplicateCodeAt> in_line_;  // its codes, when it holds an escaped byte
};

}  // namespace

DuplicateCodes::DuplicateCodes(std::u16string_view text, const std::vector<DuplicateCodeAt>& met) {
    if (met.empty()) return;  // the common file: nothing to keep, nothing to cost
    Lines lines(text, 0);
    const std::vector<std::size_t>& ends = lines.ends;
    hashes_ = std::move(lines.hashes);
    lengths_.reserve(ends.size());
    auto next = met.begin();
    for (std::size_t i = 0, start = 0; i < ends.size(); start = ends[i++]) {
        lengths_.push_back(static_cast<std::uint32_t>(ends[i] - start));
        if (next != met.end() && next->at < ends[i]) {
            texts_ += text.substr(start, ends[i] - start);
            for (; next != met.end() && next->at < ends[i]; ++next) codes_.push_back({next->at - start, next->code});
            lines_.push_back({i, texts_.size(), codes_.size()});
        }
    }
}

std::u16string_view DuplicateCodes::text_of(std::size_t line) const {
    const std::size_t begin = line == 0 ? 0 : lines_[line - 1].text_end;
    return std::u16string_view(texts_).substr(begin, lines_[line].text_end - begin);
}

// The lines read from `old_begin` to `old_end` became `now` (at `now_at` in the new text).
// Their codes in the start and the end both texts share go to `kept`, at their places in
// the new text. Lines without codes are compared by their hash; the others character by
// character. `next_line` is the first of lines_ not yet passed.
void DuplicateCodes::keep_untouched(std::size_t old_begin, std::size_t old_end, std::u16string_view now,
                               std::size_t now_at, std::size_t& next_line,
                               std::vector<DuplicateCodeAt>& kept) const {
    while (next_line < lines_.size() && lines_[next_line].index < old_begin) ++next_line;
    const std::size_t first = next_line;
    while (next_line < lines_.size() && lines_[next_line].index < old_end) ++next_line;
    const std::size_t last = next_line;  // lines_[first, last) lie in the stretch
    if (first == last) return;

    std::size_t old_size = 0, head = 0, tail = 0;
    if (old_end - old_begin == 1) {
        // One line for one line, the most common pair: its characters compared.
        const std::u16string_view line = text_of(first);
        old_size = line.size();
        const std::size_t shorter = std::min(old_size, now.size());
        while (head < shorter && line[head] == now[head]) ++head;
        while (tail < shorter - head && line[old_size - 1 - tail] == now[now.size() - 1 - tail]) ++tail;
    } else {
        for (std::size_t k = old_begin; k < old_end; ++k) old_size += lengths_[k];
        for (std::size_t k = old_begin, with = first; k < old_end; ++k) {
            const std::size_t length = lengths_[k];
            if (with < last && lines_[with].index == k) {
                const std::u16string_view line = text_of(with++);
                const std::u16string_view rest = now.substr(head);
                const std::size_t same =
                    std::mismatch(line.begin(), line.end(), rest.begin(), rest.end()).first - line.begin();
                head += same;
                if (same < length) break;
            } else if (head + length <= now.size() && hash_of(now.substr(head, length)) == hashes_[k]) {
                head += length;
            } else {
                break;
            }
        }
        const std::size_t room = std::min(old_size, now.size()) - head;  // the end never overlaps the start
        for (std::size_t k = old_end, with = last; k-- > old_begin;) {
            const std::size_t length = lengths_[k];
            if (with > first && lines_[with - 1].index == k) {
                const std::u16string_view line = text_of(--with);
                const std::u16string_view rest = now.substr(0, now.size() - tail);
                const std::size_t most = std::min({length, rest.size(), room - tail});
                std::size_t same = 0;
                while (same < most && line[length - 1 - same] == rest[rest.size() - 1 - same]) ++same;
                tail += same;
                if (same < length) break;
            } else if (tail + length <= room && hash_of(now.substr(now.size() - tail - length, length)) == hashes_[k]) {
                tail += length;
            } else {
                break;
            }
        }
    }

    for (std::size_t with = first, k = old_begin, line_at = 0; with < last; ++with) {
        for (; k < lines_[with].index; ++k) line_at += lengths_[k];
        for (std::size_t c = with == 0 ? 0 : lines_[with - 1].code_end; c < lines_[with].code_end; ++c) {
            const std::size_t at = line_at + codes_[c].at;
            if (at < head)
                kept.push_back({now_at + at, codes_[c].code});
            else if (at >= old_size - tail)
                kept.push_back({now_at + at - old_size + now.size(), codes_[c].code});
        }
    }
}

bool DuplicateCodes::encode(std::u16string_view text, const std::string& charset, std::string& out) const {
    if (lines_.empty()) return text::encode(text, charset, out);
    const Lines lines(text, hashes_.size() + hashes_.size() / 8);
    KeptCodeWriter writer(text, lines.ends, charset, out);
    std::vector<DuplicateCodeAt> kept;  // of one stretch
    std::size_t next_line = 0;
    auto found = [&](std::size_t old_begin, std::size_t old_end, std::size_t new_begin, std::size_t new_end) {
        const std::size_t at = lines.start(new_begin);
        kept.clear();
        keep_untouched(old_begin, old_end, text.substr(at, lines.ends[new_end - 1] - at), at, next_line, kept);
        for (const DuplicateCodeAt& code : kept) writer.keep(code.at, code.code);
    };
    LinePairing<decltype(found)>(hashes_, lines.hashes, found).run();
    return writer.finish();
}

}  // namespace text
