#include "core/code_forms.h"

#include <algorithm>

namespace core {

namespace {

// A line runs up to and with its LF (a CR LF, or a lone LF); the last may have none.
std::vector<std::u16string_view> lines_of(std::u16string_view text) {
    std::vector<std::u16string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t lf = text.find(u'\n', start);
        const std::size_t end = lf == std::u16string_view::npos ? text.size() : lf + 1;
        lines.push_back(text.substr(start, end - start));
        start = end;
    }
    return lines;
}

// FNV-1a: lines are paired by it, then confirmed by their text.
std::uint64_t hash_of(std::u16string_view line) {
    std::uint64_t h = 14695981039346656037ull;
    for (char16_t unit : line) {
        h ^= unit;
        h *= 1099511628211ull;
    }
    return h;
}

}  // namespace

CodeForms::CodeForms(std::u16string_view text, const std::vector<DuplicateCodeAt>& unusual) {
    if (unusual.empty()) return;  // the common file: nothing to keep, nothing to cost
    const std::vector<std::u16string_view> lines = lines_of(text);
    hashes_.reserve(lines.size());
    std::size_t start = 0;
    auto next = unusual.begin();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        hashes_.push_back(hash_of(lines[i]));
        const std::size_t end = start + lines[i].size();
        if (next != unusual.end() && next->at < end) {
            Line line{i, std::u16string(lines[i]), {}};
            for (; next != unusual.end() && next->at < end; ++next) line.codes.push_back({next->at - start, next->code});
            lines_.push_back(std::move(line));
        }
        start = end;
    }
}

bool CodeForms::encode(std::u16string_view text, const std::string& charset, std::string& out) const {
    if (lines_.empty()) return core::encode(text, charset, out);
    const std::size_t start = out.size();
    const std::vector<std::u16string_view> lines = lines_of(text);

    // Pairs: the lines both texts begin with and end with are the same lines; in between,
    // each kept line pairs with the next equal line after the last one paired.
    const std::size_t old_count = hashes_.size(), new_count = lines.size();
    std::vector<std::uint64_t> hashes(new_count);
    for (std::size_t j = 0; j < new_count; ++j) hashes[j] = hash_of(lines[j]);
    std::size_t prefix = 0;
    while (prefix < old_count && prefix < new_count && hashes_[prefix] == hashes[prefix]) ++prefix;
    std::size_t suffix = 0;
    while (suffix < old_count - prefix && suffix < new_count - prefix &&
           hashes_[old_count - 1 - suffix] == hashes[new_count - 1 - suffix])
        ++suffix;

    std::vector<std::pair<std::size_t, const Line*>> paired;  // new line, kept line
    std::size_t cursor = prefix;
    for (const Line& line : lines_) {
        std::size_t j = new_count;
        if (line.index < prefix) {
            j = line.index;
        } else if (line.index >= old_count - suffix) {
            j = line.index - (old_count - suffix) + (new_count - suffix);
        } else {
            const std::uint64_t hash = hashes_[line.index];
            for (std::size_t k = cursor; k < new_count - suffix; ++k) {
                if (hashes[k] == hash && lines[k] == line.text) {
                    j = k;
                    cursor = k + 1;
                    break;
                }
            }
        }
        if (j < new_count && lines[j] == line.text) paired.emplace_back(j, &line);
    }

    // Runs of lines at usual codes in one piece; each paired line with its codes.
    std::size_t done = 0;  // units of `text` written
    std::size_t line_start = 0, j = 0;
    auto fail = [&] {
        out.resize(start);
        return false;
    };
    for (const auto& [index, line] : paired) {
        for (; j < index; ++j) line_start += lines[j].size();
        if (!core::encode(text.substr(done, line_start - done), charset, out)) return fail();
        if (!encode_keeping(line->text, line->codes, charset, out)) return fail();
        line_start += lines[j].size();
        ++j;
        done = line_start;
    }
    if (!core::encode(text.substr(done), charset, out)) return fail();
    return true;
}

}  // namespace core
