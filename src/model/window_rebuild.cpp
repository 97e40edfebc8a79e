#include "model/window_rebuild.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace tovix {
namespace {

// The `width` (1..8) newest bytes of a suffix from `depth` bytes back on, as a word that compares
// as they do. Bytes beyond the width are cleared: they may lie before the compared stretch.
inline std::uint64_t key_at(const std::uint8_t* buffer, std::uint32_t position, std::uint32_t depth,
                            std::uint32_t width) {
    const std::uint64_t word = load_word_ending_at(buffer, position - depth);
    return width >= 8 ? word : word & (~std::uint64_t{0} << (8 * (8 - width)));
}

// Leading bytes in which two keys agree, 8 when they are equal.
inline std::uint32_t common_bytes(std::uint64_t a, std::uint64_t b) {
    return a == b ? 8 : static_cast<std::uint32_t>(std::countl_zero(a ^ b)) >> 3;
}

// A position and its key at the depth being sorted.
struct KeyedPosition {
    std::uint64_t key;
    std::uint32_t position;
};

// Sorts positions by suffix, equal suffixes older first, most significant bytes first: a group
// of positions that agree in their newest `depth` bytes is sorted by the next (up to) 8 bytes,
// and each run that still agrees in all of them becomes a group one level deeper, so long common
// stretches are not compared again at every comparison of a sort. Alongside, lcp[i] records how many bytes sorted[i] agrees in
// with sorted[i - 1], which is what the links' agreements are made of.
struct SuffixSorter {
    const std::uint8_t* buffer;
    std::uint32_t compare_length;
    std::uint32_t* sorted;           // the positions being sorted
    std::uint32_t* lcp;              // one entry per sorted position
    std::uint32_t* spare;            // as many entries as sorted, for the radix passes
    KeyedPosition* keyed;            // room for keyed_capacity entries
    std::uint32_t keyed_capacity;
    std::uint32_t* wide_counts;      // WIDE_COUNT_WORDS, or null where the window is too small

    // Sorts all `count` positions WINDOW_ORIGIN, WINDOW_ORIGIN + 1, ... into sorted and lcp. A
    // counting pass puts them in buckets by their two newest bytes, oldest first within each,
    // and each bucket is then sorted on its own, small enough to stay in the caches; `counts`
    // has room for BUCKETS entries and is free again when the buckets are sorted.
    void sort_by_buckets(std::uint32_t count, std::uint32_t* counts) {
        std::memset(counts, 0, BUCKETS * sizeof(std::uint32_t));
        const auto bucket_of = [&](std::uint32_t position) { return std::uint32_t{buffer[position]} << 8 | buffer[position - 1]; };
        for (std::uint32_t i = 0; i < count; ++i) counts[bucket_of(WINDOW_ORIGIN + i)] += 1;
        // Bucket starts, and the agreements across bucket borders; within a bucket the two bytes.
        std::uint32_t offset = 0;
        std::uint32_t previous = 0;
        for (std::uint32_t v = 0; v < BUCKETS; ++v) {
            const std::uint32_t n = counts[v];
            if (n == 0) continue;
            lcp[offset] = offset == 0 ? 0 : std::min(compare_length, (previous >> 8) == (v >> 8) ? 1u : 0u);
            for (std::uint32_t i = offset + 1; i < offset + n; ++i) lcp[i] = 2;
            counts[v] = offset;
            offset += n;
            previous = v;
        }
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint32_t position = WINDOW_ORIGIN + i;
            sorted[counts[bucket_of(position)]++] = position;
        }
        refine_runs(0, count, 2);
    }
    static constexpr std::uint32_t BUCKETS = 1u << 16;

    // Sorts sorted[begin..end), whose positions agree in `depth` bytes and stand in increasing
    // order, and fills lcp[begin + 1..end).
    void sort_group(std::uint32_t begin, std::uint32_t end, std::uint32_t depth) {
        const std::uint32_t count = end - begin;
        if (count <= SMALL_GROUP) {
            sort_small(begin, count, depth);
            return;
        }
        // A group that agrees far beyond `depth` (a run of one byte, a stretch repeated many times)
        // would take a radix pass for every 8 bytes of it: see how far all its positions agree
        // with the first, up to a bounded look ahead, and start there. The look ahead is given up
        // as soon as it can't gain more than a pass would.
        const std::uint32_t reach = std::min(compare_length, depth + JUMP_REACH);
        if (reach > depth + 8) {
            std::uint32_t common = reach;
            for (std::uint32_t i = begin + 1; i < end && common > depth + 8; ++i)
                common = std::min(common, agreement_from_within(sorted[begin], sorted[i], depth, reach));
            if (common == compare_length) {
                // Every suffix of the group is the same: they stay oldest first, each a twin of the
                // one before.
                for (std::uint32_t i = begin + 1; i < end; ++i) lcp[i] = compare_length;
                return;
            }
            if (common > depth + 8) {
                sort_group(begin, end, common);
                return;
            }
            if (count >= SPLIT_GROUP && split_by_twins(begin, end, depth)) return;
        }
        const std::uint32_t width = std::min<std::uint32_t>(8, compare_length - depth);
        if (count <= keyed_capacity) {
            sort_keyed(begin, count, depth, width);
        } else {
            sort_by_radix(begin, count, depth, width);
        }
        refine_runs(begin, end, depth + width);
    }

    // A large group most of whose youngest positions are one suffix at full length (a long run of
    // one byte, a stretch repeated many times) may hold a few older ones that part from it early,
    // which would hold every look ahead and every radix pass to a few bytes more each. Such a
    // group is split three ways by its youngest position's suffix: the positions below it, its
    // twins, and those above it, each kept in increasing order; the twins stay oldest first, and
    // the other two are sorted on their own. False, with nothing changed, if the youngest
    // positions don't bear it out.
    bool split_by_twins(std::uint32_t begin, std::uint32_t end, std::uint32_t depth) {
        const std::uint32_t count = end - begin;
        const std::uint32_t youngest = sorted[end - 1];
        std::uint32_t twins = 0;
        for (std::uint32_t i = end - TWIN_SAMPLE; i < end; ++i)
            twins += twin_from(sorted[i], youngest, depth);
        if (2 * twins < TWIN_SAMPLE) return false;
        // Below goes to the front of spare, above to its back in reverse, twins stay in place.
        std::uint32_t below = 0;
        std::uint32_t above = 0;
        twins = 0;
        for (std::uint32_t i = begin; i < end; ++i) {
            const std::uint32_t position = sorted[i];
            if (twin_from(position, youngest, depth)) {
                sorted[begin + twins++] = position;
                continue;
            }
            const std::uint32_t agreed = agreement_from(position, youngest, depth);
            if (buffer[position - agreed] < buffer[youngest - agreed]) {
                spare[below++] = position;
            } else {
                spare[count - 1 - above++] = position;
            }
        }
        std::memmove(sorted + begin + below, sorted + begin, std::size_t{twins} * sizeof(std::uint32_t));
        std::memcpy(sorted + begin, spare, std::size_t{below} * sizeof(std::uint32_t));
        const std::uint32_t above_begin = begin + below + twins;
        for (std::uint32_t j = 0; j < above; ++j) sorted[above_begin + j] = spare[count - 1 - j];
        for (std::uint32_t i = begin + below + 1; i < above_begin; ++i) lcp[i] = compare_length;
        if (below > 0) {
            sort_group(begin, begin + below, depth);
            lcp[begin + below] = agreement_from(sorted[begin + below - 1], sorted[begin + below], depth);
        }
        if (above > 0) {
            sort_group(above_begin, end, depth);
            lcp[above_begin] = agreement_from(sorted[above_begin - 1], sorted[above_begin], depth);
        }
        return true;
    }
    static constexpr std::uint32_t SPLIT_GROUP = 4096;
    static constexpr std::uint32_t TWIN_SAMPLE = 64;

    // Sorts each run of sorted[begin..end) that agrees in `next` bytes on from there.
    void refine_runs(std::uint32_t begin, std::uint32_t end, std::uint32_t next) {
        if (next >= compare_length) return;  // runs agree in every byte: lcp says so
        for (std::uint32_t run = begin; run < end;) {
            std::uint32_t run_end = run + 1;
            while (run_end < end && lcp[run_end] >= next) ++run_end;
            if (run_end - run > 1) sort_group(run, run_end, next);
            run = run_end;
        }
    }

    // Tiny groups, common where long stretches repeat, go all the way down at once: an insertion
    // sort that compares whole suffixes from `depth` on.
    static constexpr std::uint32_t SMALL_GROUP = 8;

    std::uint32_t agreement_from(std::uint32_t a, std::uint32_t b, std::uint32_t depth) const {
        return agreement_from_within(a, b, depth, compare_length);
    }
    // Whether a and b, whose newest `depth` bytes agree, agree in all compared bytes. Most of a
    // split group are twins, so this is the common case there, and one block compare of the
    // stretch is cheaper than counting it word by word.
    bool twin_from(std::uint32_t a, std::uint32_t b, std::uint32_t depth) const {
        if (depth >= compare_length) return true;
        const std::uint32_t oldest_back = compare_length - 1;
        return std::memcmp(buffer + a - oldest_back, buffer + b - oldest_back, compare_length - depth) == 0;
    }
    // The same, counting no further than `reach` bytes.
    std::uint32_t agreement_from_within(std::uint32_t a, std::uint32_t b, std::uint32_t depth, std::uint32_t reach) const {
        return depth + suffix_agreement(buffer, a - depth, b - depth, reach - depth);
    }

    // How far ahead a group's common stretch is measured at once.
    static constexpr std::uint32_t JUMP_REACH = 64;

    void sort_small(std::uint32_t begin, std::uint32_t count, std::uint32_t depth) {
        std::uint32_t* const positions = sorted + begin;
        for (std::uint32_t i = 1; i < count; ++i) {
            const std::uint32_t position = positions[i];
            std::uint32_t j = i;
            for (; j > 0; --j) {
                const std::uint32_t other = positions[j - 1];  // older than position
                const std::uint32_t agreed = agreement_from(position, other, depth);
                if (agreed == compare_length || buffer[position - agreed] > buffer[other - agreed]) break;
                positions[j] = other;
            }
            positions[j] = position;
        }
        for (std::uint32_t i = 1; i < count; ++i) lcp[begin + i] = agreement_from(positions[i - 1], positions[i], depth);
    }

    // Groups whose records fit twice in the keyed room: each key is loaded once, and the sort
    // moves keys, not positions to look up. The positions come in increasing order, so a stable
    // sort on the keys alone leaves equal keys oldest first: by insertion for a few records, by
    // merging for some more, by radix passes for many, in wider digits for very many.
    void sort_keyed(std::uint32_t begin, std::uint32_t count, std::uint32_t depth, std::uint32_t width) {
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint32_t position = sorted[begin + i];
            keyed[i] = {key_at(buffer, position, depth, width), position};
        }
        const KeyedPosition* result = keyed;
        if (count <= INSERTION_GROUP) {
            insertion_sort(keyed, count);
        } else if (count < RADIX_GROUP) {
            result = merge_sort_keyed(count);
        } else if (count < WIDE_RADIX_GROUP || wide_counts == nullptr) {
            result = radix_sort_keyed(count, width);
        } else {
            result = wide_radix_sort_keyed(count);
        }
        sorted[begin] = result[0].position;
        for (std::uint32_t i = 1; i < count; ++i) {
            sorted[begin + i] = result[i].position;
            lcp[begin + i] = std::min(compare_length, depth + common_bytes(result[i - 1].key, result[i].key));
        }
    }

    static constexpr std::uint32_t INSERTION_GROUP = 32;
    static constexpr std::uint32_t RADIX_GROUP = 256;
    static constexpr std::uint32_t WIDE_RADIX_GROUP = 1024;

    static void insertion_sort(KeyedPosition* records, std::uint32_t count) {
        for (std::uint32_t i = 1; i < count; ++i) {
            const KeyedPosition record = records[i];
            std::uint32_t j = i;
            for (; j > 0 && records[j - 1].key > record.key; --j) records[j] = records[j - 1];
            records[j] = record;
        }
    }

    // A stable merge sort of keyed[0..count): runs of MERGE_RUN records by insertion, then
    // merges between keyed and the room after it; returns where the records ended up.
    const KeyedPosition* merge_sort_keyed(std::uint32_t count) {
        for (std::uint32_t run = 0; run < count; run += MERGE_RUN)
            insertion_sort(keyed + run, std::min(MERGE_RUN, count - run));
        KeyedPosition* from = keyed;
        KeyedPosition* to = keyed + count;
        for (std::uint32_t width = MERGE_RUN; width < count; width *= 2) {
            for (std::uint32_t left = 0; left < count; left += 2 * width) {
                const std::uint32_t middle = std::min(left + width, count);
                const std::uint32_t right = std::min(left + 2 * width, count);
                const KeyedPosition* a = from + left;
                const KeyedPosition* const a_end = from + middle;
                const KeyedPosition* b = from + middle;
                const KeyedPosition* const b_end = from + right;
                KeyedPosition* out = to + left;
                while (a != a_end && b != b_end) {
                    const bool take_b = b->key < a->key;  // equal keys: the older, from a
                    *out++ = take_b ? *b : *a;
                    b += take_b;
                    a += !take_b;
                }
                while (a != a_end) *out++ = *a++;
                while (b != b_end) *out++ = *b++;
            }
            std::swap(from, to);
        }
        return from;
    }
    static constexpr std::uint32_t MERGE_RUN = 16;

    // A stable radix sort of keyed[0..count) on the keys' `width` leading bytes, least
    // significant first, between keyed and the room after it; returns where the records ended up.
    const KeyedPosition* radix_sort_keyed(std::uint32_t count, std::uint32_t width) {
        std::uint32_t histogram[8][256] = {};
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint64_t key = keyed[i].key;
            for (std::uint32_t d = 0; d < width; ++d) histogram[d][(key >> (56 - 8 * d)) & 0xFF] += 1;
        }
        KeyedPosition* from = keyed;
        KeyedPosition* to = keyed + count;
        for (std::uint32_t d = width; d-- > 0;) {
            std::uint32_t* const counts = histogram[d];
            const std::uint32_t shift = 56 - 8 * d;
            if (counts[(from[0].key >> shift) & 0xFF] == count) continue;  // every key has the same byte here
            std::uint32_t offset = 0;
            for (std::uint32_t v = 0; v < 256; ++v) {
                const std::uint32_t n = counts[v];
                counts[v] = offset;
                offset += n;
            }
            for (std::uint32_t i = 0; i < count; ++i) to[counts[(from[i].key >> shift) & 0xFF]++] = from[i];
            std::swap(from, to);
        }
        return from;
    }

    // The same in six digits of 11 (the last two of 10) bits: fewer passes, for groups large
    // enough to pay for the larger counts, which stand in wide_counts.
    const KeyedPosition* wide_radix_sort_keyed(std::uint32_t count) {
        std::memset(wide_counts, 0, WIDE_COUNT_WORDS * sizeof(std::uint32_t));
        const auto digit = [](std::uint64_t key, std::uint32_t d) {
            return static_cast<std::uint32_t>(key >> WIDE_SHIFTS[d]) & (d < 4 ? 0x7FF : 0x3FF);
        };
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint64_t key = keyed[i].key;
            for (std::uint32_t d = 0; d < WIDE_DIGITS; ++d) wide_counts[WIDE_DIGIT_VALUES * d + digit(key, d)] += 1;
        }
        KeyedPosition* from = keyed;
        KeyedPosition* to = keyed + count;
        for (std::uint32_t d = 0; d < WIDE_DIGITS; ++d) {
            std::uint32_t* const counts = wide_counts + WIDE_DIGIT_VALUES * d;
            if (counts[digit(from[0].key, d)] == count) continue;  // every key has the same digit here
            std::uint32_t offset = 0;
            for (std::uint32_t v = 0; v < WIDE_DIGIT_VALUES; ++v) {
                const std::uint32_t n = counts[v];
                counts[v] = offset;
                offset += n;
            }
            for (std::uint32_t i = 0; i < count; ++i) to[counts[digit(from[i].key, d)]++] = from[i];
            std::swap(from, to);
        }
        return from;
    }
    static constexpr std::uint32_t WIDE_DIGITS = 6;
    static constexpr std::uint32_t WIDE_DIGIT_VALUES = 1u << 11;
    static constexpr std::uint32_t WIDE_SHIFTS[WIDE_DIGITS] = {0, 11, 22, 33, 44, 54};
    static constexpr std::uint32_t WIDE_COUNT_WORDS = WIDE_DIGITS * WIDE_DIGIT_VALUES;

    // Large groups: a stable radix sort on the `width` bytes, least significant first. Stable, so
    // positions with equal keys stay in increasing order.
    void sort_by_radix(std::uint32_t begin, std::uint32_t count, std::uint32_t depth, std::uint32_t width) {
        std::uint32_t* const positions = sorted + begin;
        std::uint32_t histogram[8][256] = {};
        for (std::uint32_t i = 0; i < count; ++i)
            for (std::uint32_t d = 0; d < width; ++d) histogram[d][buffer[positions[i] - depth - d]] += 1;

        std::uint32_t* from = positions;
        std::uint32_t* to = spare;
        for (std::uint32_t d = width; d-- > 0;) {
            std::uint32_t* const counts = histogram[d];
            const std::uint32_t back = depth + d;
            if (counts[buffer[from[0] - back]] == count) continue;  // every key has the same byte here
            std::uint32_t offset = 0;
            for (std::uint32_t v = 0; v < 256; ++v) {
                const std::uint32_t n = counts[v];
                counts[v] = offset;
                offset += n;
            }
            for (std::uint32_t i = 0; i < count; ++i) to[counts[buffer[from[i] - back]]++] = from[i];
            std::swap(from, to);
        }
        if (from != positions) std::memcpy(positions, from, std::size_t{count} * sizeof(std::uint32_t));

        std::uint64_t previous = key_at(buffer, positions[0], depth, width);
        for (std::uint32_t i = 1; i < count; ++i) {
            const std::uint64_t key = key_at(buffer, positions[i], depth, width);
            lcp[begin + i] = std::min(compare_length, depth + common_bytes(previous, key));
            previous = key;
        }
    }
};

// Up to this many bytes, a few radix passes over all positions, which look up each byte in the
// window, cost less than the buckets and a sort of each.
constexpr std::uint32_t SHORT_COMPARE = 4;

// Where the rebuild's work lives, inside the link arrays. No position above the copies is in the
// new tree, so the links of those positions (the upper region, 2 x half words) are free, and until
// the new links are written so are the links of the root and the copies (the lower region, as
// many words). The sorted positions stand in the upper region's second half and the agreements of
// sorted neighbours in its first half. The lower region holds the buckets' counts first, then the
// groups being sorted: keyed ones as records from its start, the wide radix's counts at its end,
// large ones by radix over positions with its second half as spare. For the links the lower
// region is cleared, and the stack grows over the sorted positions already taken.
struct RebuildScratch {
    std::uint32_t half;
    std::uint32_t* lower;
    std::uint32_t* upper;
    std::uint32_t* sorted;
    std::uint32_t* lcp;
    std::uint32_t* spare;
    std::uint32_t* wide_counts;  // null where the lower region has no room to spare for them
    KeyedPosition* keyed;        // 8-byte aligned
    std::uint32_t keyed_capacity;

    static RebuildScratch in(ContextTree& tree, std::uint32_t half) {
        RebuildScratch scratch{};
        scratch.half = half;
        scratch.lower = &tree.link(WINDOW_ORIGIN, false);
        scratch.upper = &tree.link(WINDOW_ORIGIN + half, false);
        scratch.sorted = scratch.upper + half;
        scratch.lcp = scratch.upper;
        scratch.spare = scratch.lower + half;
        // The wide radix's counts at the lower region's end, where it has room to spare for them.
        const bool wide = 2 * half >= 4 * SuffixSorter::WIDE_COUNT_WORDS;
        scratch.wide_counts = wide ? scratch.lower + 2 * half - SuffixSorter::WIDE_COUNT_WORDS : nullptr;
        scratch.keyed = reinterpret_cast<KeyedPosition*>(scratch.lower);
        const std::uint32_t keyed_words = 2 * half - (wide ? SuffixSorter::WIDE_COUNT_WORDS : 0);
        scratch.keyed_capacity =
            static_cast<std::uint32_t>(keyed_words * sizeof(std::uint32_t) / (2 * sizeof(KeyedPosition)));
        return scratch;
    }
};

// Sorts the root and the copies, `half` positions from WINDOW_ORIGIN on, into scratch.sorted, with
// the agreements of sorted neighbours in scratch.lcp.
void sort_positions(const RebuildScratch& scratch, const std::uint8_t* buffer, std::uint32_t compare_length) {
    const std::uint32_t count = scratch.half;
    SuffixSorter sorter{buffer,        compare_length, scratch.sorted, scratch.lcp, scratch.spare,
                        scratch.keyed, scratch.keyed_capacity, scratch.wide_counts};
    if (compare_length > SHORT_COMPARE && 2 * scratch.half >= SuffixSorter::BUCKETS) {
        sorter.sort_by_buckets(count, scratch.lower);
    } else {
        // A few bytes, or a window too small for the buckets' counts: radix passes over the
        // positions do it.
        for (std::uint32_t i = 0; i < count; ++i) scratch.sorted[i] = WINDOW_ORIGIN + i;
        scratch.lcp[0] = 0;
        sorter.sort_group(0, count, 0);
    }
}

// Builds the links of the tree of the `count` sorted positions, whose agreements with their sorted
// predecessors stand in `agreements`, into links cleared before. A position equal to its sorted
// predecessor at full length is a younger twin and stays out. Otherwise it is pushed on the stack
// of the tree's rightmost path; the younger positions it pops are its lesser subtree, the last of
// them its lesser child, and it becomes the greater child of what stays below. Agreements: a
// position agrees with one further back in sorted order in the least of the agreements between
// neighbours in between, and the greater link of each stack entry holds its agreement with the
// entry above it. The stack never holds more entries than positions already taken, so it grows
// over the front of the sorted positions.
void link_sorted_positions(ContextTree& tree, std::uint32_t* sorted, const std::uint32_t* agreements,
                           std::uint32_t count) {
    constexpr std::uint32_t AHEAD = 16;  // links are reached all over the arrays: fetch ahead
    std::uint32_t* const stack = sorted;
    const std::uint32_t compare_length = tree.compare_length;
    std::uint32_t depth = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t agreed_with_previous = agreements[i];
        if (i > 0 && agreed_with_previous == compare_length) continue;
        if (i + AHEAD < count) {
            __builtin_prefetch(&tree.link(sorted[i + AHEAD], false), 1);
        }
        const std::uint32_t node = sorted[i];
        std::uint32_t agreed = tree.make_link(0, agreed_with_previous);  // agreement with stack top, capped
        std::uint32_t younger_lesser = 0;
        std::uint32_t younger_agreed = 0;
        while (depth > 0 && stack[depth - 1] > node) {
            younger_lesser = stack[--depth];
            younger_agreed = agreed;
            if (depth > 0) agreed = std::min(agreed, tree.link(stack[depth - 1], true) & ~tree.position_mask);
        }
        if (younger_lesser != 0) tree.link(node, false) = younger_lesser | younger_agreed;
        if (depth > 0) tree.link(stack[depth - 1], true) = node | agreed;
        stack[depth++] = node;
    }
}

}  // namespace

// Inserting the copied positions one by one, oldest first, builds exactly the tree whose in-order
// is the suffix order and whose every parent is older than its children (a later position equal
// to an older one ties with it and stays out). The same links are built here from the sorted
// positions with a stack, in linear time after the sort, instead of by one walk per position.
void rebuild_window(HistoryWindow& window, ContextTree& tree) {
    const std::uint32_t half = window.window_length / 2;
    std::uint8_t* buffer = window.buffer;
    const std::uint32_t first_copy = WINDOW_ORIGIN + 1;
    const std::uint32_t last_copy = WINDOW_ORIGIN + half - 1;
    std::memcpy(buffer + first_copy, buffer + WINDOW_ORIGIN + half, half - 1);
    window.write_position = last_copy;

    const RebuildScratch scratch = RebuildScratch::in(tree, half);
    sort_positions(scratch, buffer, tree.compare_length);
    // The agreements already stand beside the sorted positions, out of the way of the links; the
    // lower region is cleared for the links in one sweep.
    std::memset(scratch.lower, 0, 2 * std::size_t{half} * sizeof(std::uint32_t));
    link_sorted_positions(tree, scratch.sorted, scratch.lcp, half);
    std::memset(scratch.upper, 0, 2 * std::size_t{half} * sizeof(std::uint32_t));

    // The caller's byte goes over the last copy, which changes that node's suffix: its parent's
    // link must no longer vouch for how far the two agree.
    tree.forget_agreement_with(buffer, last_copy);
}

}  // namespace tovix
