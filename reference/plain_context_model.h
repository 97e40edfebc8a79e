// plain_context_model - the context model written out one step and one byte at a time.
//
// PlainContextModel does exactly what ContextModel does, in the most direct way: every buffer
// position is primed (position i holds i mod 256), suffixes are compared byte by byte, every
// agreeing byte of a walk is reported and every report at or above the best length promotes,
// the rebuild copies and re-inserts position by position, the link step compares again, and the
// rank lists are searched and shifted element by element. It is the yardstick the fast model is
// tested against, and the tovix-plain build runs the codec with it.
//
// It depends on nothing but the standard library, so it can be compiled into a second core
// library in place of the fast model.
#pragma once

#include <cstdint>

namespace tovix {

// Hears one agreeing byte of a walk: the node being compared, the byte that follows it in the
// window (its candidate) and the number of bytes, newest first, known so far to agree.
using PlainMatchObserver = void (*)(void* context, std::uint32_t node, std::uint8_t candidate_symbol,
                                    std::uint32_t match_length);

class PlainContextModel {
public:
    // Position of the tree's root and the write position's starting value.
    static constexpr std::uint32_t ORIGIN = 257;

    PlainContextModel() = default;
    ~PlainContextModel();
    PlainContextModel(const PlainContextModel&) = delete;
    PlainContextModel& operator=(const PlainContextModel&) = delete;

    // The window length that buffermode 0..9 selects, and the match limit of limitmode 0..9.
    static std::uint32_t window_length_for_mode(std::uint8_t buffermode);
    static std::uint32_t match_limit_for_mode(std::uint8_t limitmode);

    // Takes the buffer, then the greater_link and lesser_link arrays; false when one of them
    // can't be had. init_with_window takes any even window length of at least 4 and any match
    // limit up to 256 (false for others), so that tests can follow a rebuild of a tiny window.
    bool init(std::uint8_t buffermode, std::uint8_t limitmode);
    bool init_with_window(std::uint32_t window_length, std::uint32_t match_limit);

    std::uint32_t first() const { return first_; }
    std::uint32_t second() const { return second_; }
    std::uint32_t third() const { return third_; }
    std::uint32_t rank_context() const { return rank_context_; }
    std::uint8_t longest_match_symbol() const { return longest_match_symbol_; }

    // Lowest rank of the symbol in the list of the current rank context, by a scan from rank 0.
    std::uint32_t rank_of(std::uint8_t symbol) const;
    std::uint8_t symbol_at(std::uint32_t rank) const;
    // The 256 bytes of the list in use.
    const std::uint8_t* rank_list() const { return ranks_ + rank_context_ * 256; }

    // The per-byte update; rank is the symbol's rank in the current list, when the caller has it.
    void update(std::uint8_t symbol);
    void update(std::uint8_t symbol, std::uint32_t rank);

    std::uint32_t write_position() const { return write_position_; }

    // The window and tree steps on their own, for tests that follow a walk. append stores the
    // byte (rebuilding first when the window is full) and returns its position; insert walks for
    // position p, tells the observer (if not null) every agreeing byte, and returns whether p
    // was linked into the tree.
    std::uint32_t append(std::uint8_t symbol);
    bool insert(std::uint32_t p, PlainMatchObserver observer, void* context);

    std::uint32_t window_length() const { return window_length_; }
    std::uint32_t match_limit() const { return match_limit_; }
    // ORIGIN + window_length entries each.
    const std::uint8_t* buffer() const { return buffer_; }
    const std::uint32_t* greater_link() const { return greater_link_; }
    const std::uint32_t* lesser_link() const { return lesser_link_; }
    std::uint32_t last_node() const { return last_node_; }

private:
    void release();
    void rebuild();
    static void fire(void* model, std::uint32_t node, std::uint8_t candidate_symbol, std::uint32_t match_length);
    void promote(std::uint32_t symbol);
    void halve_rank(std::uint32_t list, std::uint32_t rank);
    void demote_own_symbol(std::uint32_t list);

    std::uint32_t window_length_ = 0;
    std::uint32_t match_limit_ = 0;
    std::uint8_t* buffer_ = nullptr;
    std::uint32_t* greater_link_ = nullptr;
    std::uint32_t* lesser_link_ = nullptr;
    std::uint32_t write_position_ = ORIGIN;
    std::uint32_t last_node_ = ORIGIN;

    std::uint32_t first_ = 0;
    std::uint32_t second_ = 0;
    std::uint32_t third_ = 0;
    std::uint32_t best_match_length_ = 0;
    std::uint8_t longest_match_symbol_ = 0;
    std::uint32_t rank_context_ = 0;
    // List c holds at rank j the byte ranks_[c * 256 + j].
    std::uint8_t ranks_[256 * 256] = {};
};

}  // namespace tovix
