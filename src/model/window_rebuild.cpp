#include "model/window_rebuild.h"

#include <algorithm>
#include <cstring>

namespace tovix {
namespace {

// Suffix order of positions that already agree in their newest `skip` bytes; equal suffixes sort
// older first.
struct SuffixOrder {
    const std::uint8_t* buffer;
    std::uint32_t compare_length;
    std::uint32_t skip = 0;

    bool operator()(std::uint32_t a, std::uint32_t b) const {
        const std::uint32_t agreed = skip + suffix_agreement(buffer, a - skip, b - skip, compare_length - skip);
        if (agreed == compare_length) return a < b;
        return buffer[a - agreed] < buffer[b - agreed];
    }

    bool equal(std::uint32_t a, std::uint32_t b) const {
        return suffix_agreement(buffer, a, b, compare_length) == compare_length;
    }
};

// Sorts the positions, given in increasing order, by suffix and then by age. A stable radix sort
// on the newest (up to) 8 bytes, least significant first, does most of the work; runs that still
// agree in all of those bytes are finished by comparison. `spare` has room for `count` entries.
void sort_by_suffix(const std::uint8_t* buffer, std::uint32_t compare_length, std::uint32_t* positions,
                    std::uint32_t* spare, std::uint32_t count) {
    constexpr std::uint32_t RADIX_BYTES = 8;
    const std::uint32_t digits = compare_length < RADIX_BYTES ? compare_length : RADIX_BYTES;
    std::uint32_t histogram[RADIX_BYTES][256] = {};
    for (std::uint32_t i = 0; i < count; ++i)
        for (std::uint32_t d = 0; d < digits; ++d) histogram[d][buffer[positions[i] - d]] += 1;

    std::uint32_t* from = positions;
    std::uint32_t* to = spare;
    for (std::uint32_t d = digits; d-- > 0;) {
        std::uint32_t* const counts = histogram[d];
        if (counts[buffer[from[0] - d]] == count) continue;  // every key has the same byte here
        std::uint32_t offset = 0;
        for (std::uint32_t v = 0; v < 256; ++v) {
            const std::uint32_t n = counts[v];
            counts[v] = offset;
            offset += n;
        }
        for (std::uint32_t i = 0; i < count; ++i) to[counts[buffer[from[i] - d]]++] = from[i];
        std::swap(from, to);
    }
    if (from != positions) std::memcpy(positions, from, std::size_t{count} * sizeof(std::uint32_t));

    if (compare_length <= digits) return;
    const SuffixOrder rest{buffer, compare_length, digits};
    for (std::uint32_t begin = 0; begin < count;) {
        const std::uint64_t prefix = load_word_ending_at(buffer, positions[begin]);
        std::uint32_t end = begin + 1;
        while (end < count && load_word_ending_at(buffer, positions[end]) == prefix) ++end;
        if (end - begin > 1) std::sort(positions + begin, positions + end, rest);
        begin = end;
    }
}

}  // namespace

// Inserting the copied positions one by one, oldest first, builds exactly the tree whose in-order
// is the suffix order and whose every parent is older than its children (a later position equal
// to an older one ties with it and stays out). The same links are built here from the sorted
// positions with a stack, in linear time after the sort, instead of by one walk per position.
// The links of the positions above the copies are free until the rebuild ends (none of them is
// in the tree), so they hold the sorted positions and the stack.
void rebuild_window(HistoryWindow& window, ContextTree& tree) {
    const std::uint32_t half = window.window_length / 2;
    std::uint8_t* buffer = window.buffer;
    const std::uint32_t first_copy = WINDOW_ORIGIN + 1;
    const std::uint32_t last_copy = WINDOW_ORIGIN + half - 1;
    std::memcpy(buffer + first_copy, buffer + WINDOW_ORIGIN + half, half - 1);
    window.write_position = last_copy;

    tree.clear_links();
    std::uint32_t* const sorted = &tree.link(WINDOW_ORIGIN + half, false);  // half entries
    std::uint32_t* const stack = sorted + half;                              // half entries
    std::uint32_t count = 0;
    for (std::uint32_t position = WINDOW_ORIGIN; position <= last_copy; ++position) sorted[count++] = position;

    sort_by_suffix(buffer, tree.compare_length, sorted, stack, count);
    const SuffixOrder order{buffer, tree.compare_length};
    const auto agreement = [&](std::uint32_t a, std::uint32_t b) {
        return suffix_agreement(buffer, a, b, tree.compare_length);
    };

    std::uint32_t depth = 0;
    std::uint32_t previous = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t node = sorted[i];
        if (previous != 0 && order.equal(previous, node)) continue;  // a younger twin stays out
        previous = node;
        std::uint32_t younger_lesser = 0;
        while (depth > 0 && stack[depth - 1] > node) younger_lesser = stack[--depth];
        if (younger_lesser != 0) tree.link(node, false) = tree.make_link(younger_lesser, agreement(younger_lesser, node));
        if (depth > 0) tree.link(stack[depth - 1], true) = tree.make_link(node, agreement(stack[depth - 1], node));
        stack[depth++] = node;
    }

    std::memset(sorted, 0, 2 * std::size_t{half} * sizeof(std::uint32_t));

    // The caller's byte goes over the last copy, which changes that node's suffix: its parent's
    // link must no longer vouch for how far the two agree.
    tree.forget_agreement_with(buffer, last_copy);
}

}  // namespace tovix
