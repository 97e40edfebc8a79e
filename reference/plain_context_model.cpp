/*
 * Predicts the next byte from the longest earlier match a tree walk meets, and keeps symbols
 * ranked per predicted byte. An update stores its byte in the window, then walks a binary tree of
 * positions ordered by their bytes read backwards; matches met on the way set the prediction and
 * the three recent candidates. The prediction then selects the rank list for the next symbol. A
 * successful init must come first, and a symbol's rank must be read before its update, which
 * changes the lists and the context.
 */
#include "plain_context_model.h"

#include <cstdlib>

namespace tovix {

namespace {

// Each position costs 9 bytes, 1 in the buffer and 4 in each link array, so the last entry needs
// about 4095 MiB in all.
const std::uint32_t WINDOW_LENGTH_TABLE[10] = {
    1048576,    // 1 MiB
    2097152,    // 2 MiB
    4194304,    // 4 MiB
    8388608,    // 8 MiB
    16777216,   // 16 MiB
    33554432,   // 32 MiB
    67108864,   // 64 MiB
    134217728,  // 128 MiB
    268435456,  // 256 MiB
    477102080,  // 455 MiB
};

// A limit of n compares up to n + 1 bytes, so 0 still compares the newest one.
const std::uint32_t MATCH_LIMIT_TABLE[10] = {0, 1, 2, 4, 8, 16, 32, 64, 128, 256};

}  // namespace

PlainContextModel::~PlainContextModel() { release(); }

void PlainContextModel::release() {
    std::free(buffer_);
    std::free(greater_link_);
    std::free(lesser_link_);
    buffer_ = nullptr;
    greater_link_ = nullptr;
    lesser_link_ = nullptr;
}

std::uint32_t PlainContextModel::window_length_for_mode(std::uint8_t buffermode) {
    return WINDOW_LENGTH_TABLE[buffermode];
}

std::uint32_t PlainContextModel::match_limit_for_mode(std::uint8_t limitmode) { return MATCH_LIMIT_TABLE[limitmode]; }

bool PlainContextModel::init(std::uint8_t buffermode, std::uint8_t limitmode) {
    return init_with_window(window_length_for_mode(buffermode), match_limit_for_mode(limitmode));
}

bool PlainContextModel::init_with_window(std::uint32_t window_length, std::uint32_t match_limit) {
    release();
    // 4 is the least even length for which rebuild carries a byte over (4 / 2 - 1 = 1). With a
    // limit of 256 the deepest read from the root is position 257 - 256 = 1, still inside the
    // buffer.
    if (window_length < 4 || window_length % 2 != 0 || match_limit > 256) return false;
    window_length_ = window_length;
    match_limit_ = match_limit;
    const std::size_t positions = std::size_t{ORIGIN} + window_length;

    buffer_ = static_cast<std::uint8_t*>(std::malloc(positions));
    if (buffer_ == nullptr) return false;
    for (std::size_t i = 0; i < positions; ++i) buffer_[i] = static_cast<std::uint8_t>(i % 256);

    greater_link_ = static_cast<std::uint32_t*>(std::malloc(positions * sizeof(std::uint32_t)));
    if (greater_link_ == nullptr) return false;
    lesser_link_ = static_cast<std::uint32_t*>(std::malloc(positions * sizeof(std::uint32_t)));
    if (lesser_link_ == nullptr) return false;
    // Link 0 means no child; nodes start at ORIGIN, so 0 can't be one.
    for (std::size_t i = 0; i < positions; ++i) {
        greater_link_[i] = 0;
        lesser_link_[i] = 0;
    }
    write_position_ = ORIGIN;
    last_node_ = ORIGIN;

    first_ = 0;
    second_ = 0;
    third_ = 0;
    best_match_length_ = 0;
    longest_match_symbol_ = 0;
    rank_context_ = 0;
    for (std::uint32_t c = 0; c < 256; ++c)
        for (std::uint32_t j = 0; j < 256; ++j) ranks_[c * 256 + j] = static_cast<std::uint8_t>(j);
    return true;
}

std::uint32_t PlainContextModel::rank_of(std::uint8_t symbol) const {
    const std::uint8_t* list = rank_list();
    for (std::uint32_t j = 0; j < 256; ++j)
        if (list[j] == symbol) return j;
    return 256;  // not reached: every list holds every symbol
}

std::uint8_t PlainContextModel::symbol_at(std::uint32_t rank) const { return rank_list()[rank]; }

std::uint32_t PlainContextModel::append(std::uint8_t symbol) {
    const std::uint32_t next = write_position_ + 1;
    if (next == ORIGIN + window_length_) {
        rebuild();  // leaves write_position_ at the position it filled last
    } else {
        write_position_ = next;
    }
    buffer_[write_position_] = symbol;
    return write_position_;
}

// Moves bytes of the newer half down behind the root and links them afresh, as the old links name
// old positions. With window length 8, positions 261 to 263 go to 258 to 260; each source lies
// above its target, so no unread byte is overwritten.
void PlainContextModel::rebuild() {
    write_position_ = ORIGIN;
    for (std::uint32_t n = 0; n < ORIGIN + window_length_; ++n) {
        greater_link_[n] = 0;
        lesser_link_[n] = 0;
    }
    // window_length / 2 - 1 bytes: the newest byte of the full window is not carried over.
    for (std::uint32_t k = ORIGIN + window_length_ / 2; k <= ORIGIN + window_length_ - 2; ++k) {
        write_position_ = write_position_ + 1;
        buffer_[write_position_] = buffer_[k];
        insert(write_position_, nullptr, nullptr);
    }
}

// The byte at p must be stored already. Right after init with a limit of at least 1, byte 1 at 258
// agrees with the root's 1 (257 mod 256); then 1 at 257 beats 0 at 256, so p becomes the root's
// greater child.
bool PlainContextModel::insert(std::uint32_t p, PlainMatchObserver observer, void* context) {
    // The walk: from the root down, one node at a time, one byte at a time. A node that agrees
    // in all match_limit + 1 bytes ends the walk even where it has children.
    std::uint32_t node = ORIGIN;
    bool tied = false;
    while (node != 0 && !tied) {
        const std::uint8_t candidate = buffer_[node + 1];
        for (std::uint32_t i = 0;; ++i) {
            const std::uint8_t a = buffer_[p - i];
            const std::uint8_t b = buffer_[node - i];
            if (a > b) {
                last_node_ = node;
                node = greater_link_[node];
                break;
            }
            if (a < b) {
                last_node_ = node;
                node = lesser_link_[node];
                break;
            }
            if (observer != nullptr) observer(context, node, candidate, i + 1);
            if (i + 1 > match_limit_) {
                last_node_ = node;
                tied = true;
                break;
            }
        }
    }

    // The link: compare with the node the walk ended at once more, and hang p on the side that
    // the first difference picks. No difference means a full-length tie: p stays out.
    for (std::uint32_t i = 0; i <= match_limit_; ++i) {
        const std::uint8_t a = buffer_[p - i];
        const std::uint8_t b = buffer_[last_node_ - i];
        if (a > b) {
            greater_link_[last_node_] = p;
            return true;
        }
        if (a < b) {
            lesser_link_[last_node_] = p;
            return true;
        }
    }
    return false;
}

// Lengths restart at 1 for each node, so a later node takes over the prediction once it agrees in
// as many bytes as the best so far.
void PlainContextModel::fire(void* model, std::uint32_t, std::uint8_t candidate_symbol, std::uint32_t match_length) {
    PlainContextModel& self = *static_cast<PlainContextModel*>(model);
    if (match_length >= self.best_match_length_) {
        self.best_match_length_ = match_length;
        self.longest_match_symbol_ = candidate_symbol;
        self.promote(candidate_symbol);
    }
}

// The order of the tests matters while slots hold equal values: from 0, 0, 0, promoting 5 gives 5,
// 0, 0, then 0 gives 0, 5, 0, and another 0 meets third_ before first_ and gives 0, 0, 5.
void PlainContextModel::promote(std::uint32_t symbol) {
    if (symbol == second_) {
        second_ = first_;
        first_ = symbol;
    } else if (symbol == third_) {
        third_ = second_;
        second_ = first_;
        first_ = symbol;
    } else if (symbol == first_) {
        // already first
    } else {
        third_ = second_;
        second_ = first_;
        first_ = symbol;
    }
}

// From rank 9 the symbol goes to 4, and ranks 4 to 8 become 5 to 9. Entries only move, so the list
// keeps every symbol, as rank_of needs.
void PlainContextModel::halve_rank(std::uint32_t list, std::uint32_t rank) {
    if (rank == 0) return;
    std::uint8_t* l = ranks_ + list * 256;
    const std::uint8_t symbol = l[rank];
    const std::uint32_t target = rank >> 1;
    for (std::uint32_t j = rank; j > target; --j) l[j] = l[j - 1];
    l[target] = symbol;
}

// Found at rank 3, the symbol goes to 16 and ranks 4 to 16 become 3 to 15. At rank 16 or beyond it
// stays put.
void PlainContextModel::demote_own_symbol(std::uint32_t list) {
    std::uint8_t* l = ranks_ + list * 256;
    for (std::uint32_t v = 0; v <= 15; ++v) {
        if (l[v] == list) {
            for (std::uint32_t j = v; j < 16; ++j) l[j] = l[j + 1];
            l[16] = static_cast<std::uint8_t>(list);
            return;
        }
    }
}

void PlainContextModel::update(std::uint8_t symbol) { update(symbol, rank_of(symbol)); }

void PlainContextModel::update(std::uint8_t symbol, std::uint32_t rank) {
    const std::uint32_t p = append(symbol);
    // Starting from 0 lets a single agreeing byte count; if none agrees, the next context is 0.
    best_match_length_ = 0;
    longest_match_symbol_ = 0;
    insert(p, &fire, this);
    halve_rank(rank_context_, rank);  // in the list the symbol was ranked in
    rank_context_ = longest_match_symbol_;
    demote_own_symbol(rank_context_);  // in the list of the new context
}

}  // namespace tovix
