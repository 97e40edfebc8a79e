// context_model - the whole context model of a run: window, context tree, predictions and rank
// lists, updated identically by the encoder and the decoder after every byte.
//
// The predictions come from the walk that inserts the newest position: every node whose suffix
// agrees with the new one offers the byte that followed it, and the offer is taken whenever the
// node's agreement reaches or passes the longest found so far for this byte (ties go to the node
// met last). The rank list for the next byte is the one of the symbol that followed the longest
// match, list 0 when nothing matched.
#pragma once

#include <cstdint>

#include "model/chain_skips.h"
#include "model/context_tree.h"
#include "model/firing_log.h"
#include "model/history_window.h"
#include "model/model_settings.h"
#include "model/prediction_list.h"
#include "model/prefix_tops.h"
#include "model/rank_table.h"
#include "model/walk_ahead.h"

namespace tovix {

class ContextModel {
public:
    // Takes the window, then the link block. False when one can't be had.
    bool init(std::uint8_t buffermode, std::uint8_t limitmode);
    // Any even window length of at least 4 and any match limit 0..256: small windows let tests
    // follow a rebuild step by step.
    bool init_with_window(std::uint32_t window_length, std::uint32_t match_limit);

    // The address space a model with this window takes: the object and the blocks init allocates
    // (committed only where a run writes). The same for every match limit.
    static std::uint64_t memory_for(std::uint32_t window_length);
    // The same figure, counted from the blocks this model holds after init.
    std::uint64_t memory_taken() const {
        return sizeof(ContextModel) + window_.storage.size() + tree_.link_storage.size() + skips_.storage.size() +
               tops_.storage.size();
    }

    // Tells the model how many bytes the run will likely feed it (0 if unknown), so that the memory
    // those bytes will touch can use huge pages.
    void expect_input(std::uint64_t bytes);

    std::uint32_t first() const { return predictions_.first; }
    std::uint32_t second() const { return predictions_.second; }
    std::uint32_t third() const { return predictions_.third; }
    std::uint32_t rank_context() const { return rank_context_; }
    std::uint8_t longest_match_symbol() const { return static_cast<std::uint8_t>(rank_context_); }

    std::uint32_t rank_of(std::uint8_t symbol) const { return ranks_.rank_of(rank_context_, symbol); }
    std::uint8_t symbol_at(std::uint32_t rank) const { return ranks_.symbol_at(rank_context_, rank); }
    const std::uint8_t* rank_list() const { return ranks_.list(rank_context_); }

    void update(std::uint8_t symbol) { update(symbol, rank_of(symbol)); }
    // rank is the symbol's rank in the current list, when the caller has it already.
    void update(std::uint8_t symbol, std::uint32_t rank) { update(symbol, rank, nullptr, nullptr); }
    // The same, from a caller that knows the bytes that will follow (upcoming .. upcoming_end, the
    // next first): their walks start early (see walk_ahead). The result is the same either way.
    void update(std::uint8_t symbol, std::uint32_t rank, const std::uint8_t* upcoming,
                const std::uint8_t* upcoming_end);

    // Walks ahead once the window holds this many positions (by default once the tree outgrows
    // the caches): lets tests walk ahead in small windows.
    void walk_ahead_from(std::uint32_t positions) { ahead_.min_tree_positions = positions; }
    // Starts the chain-skip table anew with 2^first_bits sets, to grow up to 2^largest_bits:
    // lets tests make a small table fill and grow.
    bool size_chain_skips(std::uint32_t first_bits, std::uint32_t largest_bits) {
        return skips_.allocate_sets(first_bits, largest_bits);
    }
    const ChainSkips& chain_skips() const { return skips_; }
    const PrefixTops& prefix_tops() const { return tops_; }
    // Caps the agreements the links hold below what their words have room for, right after init:
    // lets tests in small windows take the paths of the large ones, where links hold lower bounds.
    void cap_link_agreements(std::uint32_t cap) {
        if (cap < tree_.agreement_cap) tree_.cap_agreements(cap);
    }

    const HistoryWindow& window() const { return window_; }
    const ContextTree& tree() const { return tree_; }

private:
    // Walks the tree for the newest position p (see context_walk), or replays the walk before it
    // when p's suffix is the same; returns the longest match's symbol.
    std::uint32_t walk(std::uint32_t p, bool rebuilt);
    // Completes the walk of a position that was started early; returns whether it was linked.
    bool finish_early_walk(const EarlyWalk& early);
    // Walks for p from the oldest node of its two-byte prefix, `top`, and walks the part above it
    // too (from `start`) where the part from `top` on does not decide the predictions alone;
    // returns whether p was linked.
    bool walk_from_top(std::uint32_t p, std::uint32_t prefix, std::uint32_t top, const WalkPoint& start);
    bool walk_from_deepest_top(std::uint32_t p, std::uint32_t prefix, bool in_run);
    void learn_deep_after(std::uint32_t p, std::uint32_t pair_top, std::uint32_t pair_above);
    // Whether p's compared suffix equals that of p - 1: a run of one byte value.
    bool continues_run(std::uint32_t p) const;

    HistoryWindow window_;
    ContextTree tree_;
    PredictionList predictions_;
    RankTable ranks_;
    std::uint32_t rank_context_ = 0;
    ChainSkips skips_;
    WalkAhead ahead_;
    FiringLog firings_;            // the last walk's firings
    FiringLog upper_firings_;      // those above the walk's top, where walk_from_top needs them
    PrefixTops tops_;
    bool replayable_ = false;      // that walk was inside a run and tied, and nothing changed since
    bool in_run_ = false;          // the newest position's compared suffix equals the one before it
};

}  // namespace tovix
