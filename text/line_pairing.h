// Pairs the lines of a text read with a new text's, as a line diff pairs them (the steps
// of duplicate_codes.h), so that a changed text keeps what its untouched lines had.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace text::line_pairing {

constexpr std::size_t none = static_cast<std::size_t>(-1);

// FNV-1a: lines are paired by it. A code is only ever kept for a character compared equal.
constexpr std::uint64_t fnv_basis = 14695981039346656037ull, fnv_prime = 1099511628211ull;

inline std::uint64_t hash_of(std::u16string_view line) {
    std::uint64_t h = fnv_basis;
    for (char16_t unit : line) h = (h ^ unit) * fnv_prime;
    return h;
}

// The lines of a text: where each ends, and the hash of each. A line runs up to and with
// its end: CR LF, a lone CR or a lone LF; the last may have none.
struct Lines {
    std::vector<std::size_t> ends;
    std::vector<std::uint64_t> hashes;

    // `expected`: about how many lines there are.
    Lines(std::u16string_view text, std::size_t expected) {
        ends.reserve(expected);
        hashes.reserve(expected);
        const std::size_t size = text.size();
        for (std::size_t i = 0; i < size;) {
            std::uint64_t h = fnv_basis;
            char16_t unit = 0;
            while (i < size) {
                unit = text[i++];
                h = (h ^ unit) * fnv_prime;
                if (unit <= u'\r' && (unit == u'\n' || unit == u'\r')) break;
            }
            if (unit == u'\r' && i < size && text[i] == u'\n') h = (h ^ text[i++]) * fnv_prime;
            ends.push_back(i);
            hashes.push_back(h);
        }
    }
    std::size_t start(std::size_t line) const { return line == 0 ? 0 : ends[line - 1]; }
};

// A bit for each of some lines' hashes: whether one of them may have a given hash. An
// eighth of the bits set at most, so that few other hashes pass by chance.
class Bits {
public:
    Bits(const std::vector<std::uint64_t>& hashes, std::size_t begin, std::size_t end) {
        while ((std::size_t{1} << bits_) < 8 * (end - begin)) ++bits_;
        set_.resize(std::size_t{1} << bits_);
        for (std::size_t i = begin; i < end; ++i) set_[bit_of(hashes[i])] = true;
    }
    bool may_hold(std::uint64_t hash) const { return set_[bit_of(hash)]; }

private:
    std::size_t bit_of(std::uint64_t hash) const {
        return static_cast<std::size_t>((hash * 0x9E3779B97F4A7C15ull) >> (64 - bits_));
    }
    int bits_ = 6;
    std::vector<bool> set_;
};

// Pairs the lines read with a new text's, both given by their hashes (steps 1 to 4 of the
// header), and hands each pair of lines, and each stretch of changed lines taken as a
// whole, to `found(old_begin, old_end, new_begin, new_end)`, in order.
template <class Found>
class LinePairing {
public:
    LinePairing(const std::vector<std::uint64_t>& old_lines, const std::vector<std::uint64_t>& new_lines, Found found)
        : old_(old_lines), new_(new_lines), found_(found) {}

    void run() {
        const auto [head, tail] = common_ends(0, old_.size(), 0, new_.size());
        const std::size_t old_end = old_.size() - tail, new_end = new_.size() - tail;
        one_for_one(0, 0, head);
        group(head, old_end, head, new_end);
        keep_longest_ordered_run();
        std::size_t old_begin = head, new_begin = head;
        for (const auto& [i, j] : unique_) {
            pair_between(old_begin, i, new_begin, j);
            one_for_one(i, j, 1);
            old_begin = i + 1;
            new_begin = j + 1;
        }
        pair_between(old_begin, old_end, new_begin, new_end);
        one_for_one(old_end, new_end, tail);
    }

private:
    // How many equal lines the two ranges begin with, and then end with.
    std::pair<std::size_t, std::size_t> common_ends(std::size_t old_begin, std::size_t old_end, std::size_t new_begin,
                                                    std::size_t new_end) const {
        std::size_t head = 0;
        while (old_begin + head < old_end && new_begin + head < new_end &&
               old_[old_begin + head] == new_[new_begin + head])
            ++head;
        std::size_t tail = 0;
        while (old_begin + head + tail < old_end && new_begin + head + tail < new_end &&
               old_[old_end - 1 - tail] == new_[new_end - 1 - tail])
            ++tail;
        return {head, tail};
    }

    void one_for_one(std::size_t old_begin, std::size_t new_begin, std::size_t count) {
        for (std::size_t k = 0; k < count; ++k) found_(old_begin + k, old_begin + k + 1, new_begin + k, new_begin + k + 1);
    }

    // Sorts the lines of both ranges by text: which texts both hold, and which lines occur
    // once in each. A bit for each hash first leaves out the lines whose text the other
    // range cannot hold, so that a text whose lines all changed sorts next to nothing.
    void group(std::size_t old_begin, std::size_t old_end, std::size_t new_begin, std::size_t new_end) {
        const Bits in_old(old_, old_begin, old_end), in_new(new_, new_begin, new_end);

        struct Entry {
            std::uint64_t hash;
            std::uint64_t side_and_index;  // a line read before a new line, each in order
        };
        constexpr std::uint64_t is_new = std::uint64_t{1} << 63;
        std::vector<Entry> entries;
        entries.reserve(old_end - old_begin + new_end - new_begin);  // untouched room costs nothing
        for (std::size_t i = old_begin; i < old_end; ++i)
            if (in_new.may_hold(old_[i])) entries.push_back({old_[i], i});
        const std::size_t old_entries = entries.size();
        for (std::size_t j = new_begin; j < new_end; ++j)
            if (in_old.may_hold(new_[j])) entries.push_back({new_[j], is_new | j});
        std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
            return a.hash != b.hash ? a.hash < b.hash : a.side_and_index < b.side_and_index;
        });

        old_begin_ = old_begin;
        groups_.reserve(old_entries);
        positions_.reserve(entries.size() - old_entries);
        for (std::size_t begin = 0; begin < entries.size();) {
            std::size_t first_new = begin;
            while (first_new < entries.size() && entries[first_new].hash == entries[begin].hash &&
                   !(entries[first_new].side_and_index & is_new))
                ++first_new;
            std::size_t end = first_new;
            while (end < entries.size() && entries[end].hash == entries[begin].hash) ++end;
            if (first_new > begin && end > first_new) {
                if (groups_.empty()) group_of_old_.assign(old_end - old_begin, no_group);
                groups_.push_back({positions_.size(), positions_.size() + (end - first_new), first_new - begin});
                for (std::size_t k = first_new; k < end; ++k) positions_.push_back(entries[k].side_and_index & ~is_new);
                for (std::size_t k = begin; k < first_new; ++k)
                    group_of_old_[entries[k].side_and_index - old_begin] = static_cast<std::uint32_t>(groups_.size() - 1);
            }
            begin = end;
        }
        if (groups_.empty()) return;
        unique_.reserve(groups_.size());
        for (std::size_t i = old_begin; i < old_end; ++i) {
            const std::uint32_t g = group_of_old_[i - old_begin];
            if (g != no_group && groups_[g].olds == 1 && groups_[g].end - groups_[g].next == 1)
                unique_.emplace_back(i, positions_[groups_[g].next]);
        }
    }

    // Keeps, of the lines that occur once in each text, the longest run whose new lines keep
    // their order; of runs as long, the one that starts first. When nothing moved that is
    // all of them; else patience sorting, from the last pair to the first: tops[k] starts
    // the run of k + 1 pairs found so far whose first new line is latest, so the tops' new
    // lines fall as k grows.
    void keep_longest_ordered_run() {
        if (std::is_sorted(unique_.begin(), unique_.end(), [](const auto& a, const auto& b) { return a.second < b.second; }))
            return;
        std::vector<std::size_t> tops;
        std::vector<std::size_t> after(unique_.size(), none);  // the next pair of each one's run
        for (std::size_t k = unique_.size(); k-- > 0;) {
            const auto pile = std::lower_bound(tops.begin(), tops.end(), unique_[k].second,
                                               [&](std::size_t top, std::size_t j) { return unique_[top].second > j; });
            if (pile != tops.begin()) after[k] = *(pile - 1);
            if (pile == tops.end())
                tops.push_back(k);
            else
                *pile = k;
        }
        std::vector<std::pair<std::size_t, std::size_t>> run;
        for (std::size_t k = tops.empty() ? none : tops.back(); k != none; k = after[k]) run.push_back(unique_[k]);
        unique_ = std::move(run);
    }

    // Steps 3 and 4 between two pairs. Lines are passed for good: a group's pointer only
    // moves forward.
    void pair_between(std::size_t old_begin, std::size_t old_end, std::size_t new_begin, std::size_t new_end) {
        const auto [head, tail] = common_ends(old_begin, old_end, new_begin, new_end);
        one_for_one(old_begin, new_begin, head);
        old_begin += head;
        new_begin += head;
        old_end -= tail;
        new_end -= tail;
        for (std::size_t i = old_begin; i < old_end && !groups_.empty(); ++i) {
            const std::uint32_t g = group_of_old_[i - old_begin_];
            if (g == no_group) continue;
            Group& same = groups_[g];
            while (same.next < same.end && positions_[same.next] < new_begin) ++same.next;
            if (same.next == same.end || positions_[same.next] >= new_end) continue;
            const std::size_t j = positions_[same.next++];
            changed(old_begin, i, new_begin, j);
            one_for_one(i, j, 1);
            old_begin = i + 1;
            new_begin = j + 1;
        }
        changed(old_begin, old_end, new_begin, new_end);
        one_for_one(old_end, new_end, tail);
    }

    // Step 4. Lines only deleted or only added keep nothing.
    void changed(std::size_t old_begin, std::size_t old_end, std::size_t new_begin, std::size_t new_end) {
        if (old_begin == old_end || new_begin == new_end) return;
        if (old_end - old_begin == new_end - new_begin)
            one_for_one(old_begin, new_begin, old_end - old_begin);
        else
            found_(old_begin, old_end, new_begin, new_end);
    }

    struct Group {
        std::size_t next, end;  // in positions_: the new lines of one text not yet passed
        std::size_t olds;       // how many lines read hold it
    };
    static constexpr std::uint32_t no_group = UINT32_MAX;

    const std::vector<std::uint64_t>& old_;
    const std::vector<std::uint64_t>& new_;
    Found found_;
    std::size_t old_begin_ = 0;                // of the lines grouped
    std::vector<std::uint32_t> group_of_old_;  // for each of them, its text's group if a new line holds it
                                               // (none at all while no text is held by both)
    std::vector<Group> groups_;
    std::vector<std::size_t> positions_;  // the new lines of each group, in order
    std::vector<std::pair<std::size_t, std::size_t>> unique_;  // lines once in each text, by line read
};

}  // namespace text::line_pairing
