#include "platform/cp932/duplicates.h"

#include <algorithm>
#include <array>

namespace platform::cp932 {

namespace {

constexpr Duplicate table[] = {
#include "platform/cp932/duplicates_table.inc"
};

// The entry whose character this usual code stands for (several entries share one).
const Duplicate* usual_at(std::uint16_t code) {
    for (const Duplicate& d : table)
        if (d.usual == code) return &d;
    return nullptr;
}

}  // namespace

std::span<const Duplicate> duplicates() { return table; }

const Duplicate* duplicate_at(std::uint16_t code) {
    const auto* found = std::lower_bound(std::begin(table), std::end(table), code,
                                         [](const Duplicate& d, std::uint16_t c) { return d.code < c; });
    return found != std::end(table) && found->code == code ? found : nullptr;
}

std::vector<std::uint16_t> remember_forms(std::string_view bytes, std::u16string_view text) {
    // Two walks: the characters met in an unusual form, then every occurrence of those.
    auto walk = [&](auto&& each) {
        std::size_t at = 0;
        for (char16_t unit : text) {
            const std::size_t width = width_of(unit);
            if (width == 2 && at + 1 < bytes.size())
                each(unit, static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) << 8 |
                                                      static_cast<unsigned char>(bytes[at + 1])));
            at += width;
        }
    };
    std::vector<char16_t> marked;
    walk([&](char16_t unit, std::uint16_t code) {
        const Duplicate* d = duplicate_at(code);
        if (d && d->character == unit) marked.push_back(unit);
    });
    std::vector<std::uint16_t> forms;
    if (marked.empty()) return forms;
    std::sort(marked.begin(), marked.end());
    walk([&](char16_t unit, std::uint16_t code) {
        if (std::binary_search(marked.begin(), marked.end(), unit)) forms.push_back(code);
    });
    return forms;
}

namespace {

// One bit for each character that has a duplicate code.
struct CharacterSet {
    CharacterSet() {
        for (const Duplicate& d : table) bits[d.character >> 6] |= std::uint64_t{1} << (d.character & 63);
    }
    std::array<std::uint64_t, 1024> bits{};
};

const CharacterSet& duplicated_characters() {
    static const CharacterSet set;
    return set;
}

}  // namespace

bool FormRecorder::has_duplicates(char16_t character) {
    return (duplicated_characters().bits[character >> 6] >> (character & 63)) & 1;
}

std::vector<std::uint16_t> FormRecorder::forms() const {
    std::vector<char16_t> marked;
    for (const auto& [character, code] : seen_) {
        const Duplicate* d = duplicate_at(code);
        if (d && d->character == character) marked.push_back(character);
    }
    std::vector<std::uint16_t> forms;
    if (marked.empty()) return forms;
    std::sort(marked.begin(), marked.end());
    for (const auto& [character, code] : seen_)
        if (std::binary_search(marked.begin(), marked.end(), character)) forms.push_back(code);
    return forms;
}

FormWriter::FormWriter(const std::vector<std::uint16_t>& forms) {
    for (std::uint16_t code : forms) {
        const Duplicate* d = duplicate_at(code);
        if (!d) d = usual_at(code);
        if (!d) continue;  // not a code of a duplicated character: nothing to restore
        auto queue = std::find_if(queues_.begin(), queues_.end(),
                                  [&](const Queue& q) { return q.character == d->character; });
        if (queue == queues_.end()) queue = queues_.insert(queues_.end(), Queue{d->character, d->usual, {}});
        queue->codes.push_back(code);
    }
    std::sort(queues_.begin(), queues_.end(),
              [](const Queue& a, const Queue& b) { return a.character < b.character; });
}

void FormWriter::restore(std::u16string_view text, char* bytes, std::size_t size) {
    std::size_t at = 0;
    for (char16_t unit : text) {
        const std::size_t width = width_of(unit);
        if (width == 2 && at + 1 < size) {
            auto queue = std::lower_bound(queues_.begin(), queues_.end(), unit,
                                          [](const Queue& q, char16_t c) { return q.character < c; });
            const auto usual = static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) << 8 |
                                                          static_cast<unsigned char>(bytes[at + 1]));
            // The usual code must be where the walk expects it; anything else is left as
            // the encoder wrote it.
            if (queue != queues_.end() && queue->character == unit && usual == queue->usual &&
                queue->next < queue->codes.size()) {
                const std::uint16_t code = queue->codes[queue->next++];
                bytes[at] = static_cast<char>(code >> 8);
                bytes[at + 1] = static_cast<char>(code & 0xFF);
            }
        }
        at += width;
    }
}

}  // namespace platform::cp932
