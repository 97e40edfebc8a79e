// context_model - the whole context model of a run: window, context tree, predictions and rank
// lists, updated identically by the encoder and the decoder after every byte.
//
// The predictions come from the walk that inserts the newest position: every node whose suffix
// agrees with the new one offers the byte that followed it, and the offer is taken whenever the
// node's agreement reaches or passes the longest found so far for this byte (ties go to the node
// met last). The rank list for the next byte is the one of the symbol that followed the longest
// match, list 0 when nothing matched.
//
// The model's own words:
//  - top: the oldest node of a prefix (one, two or four bytes), where a walk for a suffix with that
//    prefix can start (prefix_tops.h);
//  - part above: the part of a walk above the top it starts at, whose effect on three distinct
//    predictions is kept as a summary word and applied in its place (prefix_tops.h);
//  - early walk: a walk taken before its position's turn, in the tree as it stands, up to where a
//    step would depend on what happens until then; the turn finishes it (walk_ahead.h,
//    early_step.h);
//  - told ahead: the bytes the caller says will follow, which the encoder's model stores in the
//    window ahead of the newest position and walks early (StoredAhead, history_window.h);
//  - crew: the threads that take early walks far ahead for the model's thread, which codes and
//    finishes the walks they deliver (walk_crew.h);
//  - batch and room: the crew hands out positions in batches of 128; a room is the place of the
//    ring where one batch's walks are written, used again 64 batches later (walk_crew.h).
//
// Every step of this is part of the file format, so the model is written twice: plainly, one
// byte and one comparison at a time (reference/plain_context_model), and fast, here. The fast
// model computes exactly what the plain one does; each of its shortcuts below says in short why,
// where it lives and which tests hold it to the plain model (all in tests/, the differential ones
// in model_differential_test.cpp, and the model fuzzer, fuzz/fuzz_model_diff.cpp, for all).
//
//  - Link agreements (context_tree.h). A link holds how far the child agrees with its parent, so
//    a walk starts comparing a child where it knows they agree. Agreement along a path is the
//    least of the agreements between. Tests: FastAgainstPlainCappedLinks (links of large windows
//    hold a capped lower bound).
//  - Firings noted, promoted after the walk (firing_log.h). A node fires once, or twice when it
//    passes the best length; on three distinct predictions promote is a move to front, so only
//    the last three distinct candidates decide. Tests: every differential test.
//  - Runs of one byte (firing_log.h, ContextModel::walk). Inside a run longer than the compared
//    length each new suffix equals the one before, its walk ties with the same node and leaves
//    the tree as it was: the last walk's log is replayed. Tests: FastAgainstPlainSynthetic
//    (LongRuns), ContextTreeTest.LongRunOfOneByteTiesAtTheMatchLimitOfEachLimitMode.
//  - Tops of one, two and four bytes (prefix_tops.h). A prefix's nodes form one stretch of the
//    suffix order below its oldest node: a walk from that top meets what the whole walk meets
//    there, and what the part above does to distinct predictions is the same for every suffix of
//    the prefix, kept as a summary word. Where a walk starts is decided by
//    PrefixTops::pair_top_below and start_below_known, for the walk at a byte's turn
//    (ContextModel::walk_from_deepest_top) and the early walks alike. Tests: FastAgainstPlainSynthetic,
//    FastAgainstPlainOnCorpus, PrefixTops.WalksFindTheTopOfTheirFourBytes.
//  - Chain skips (chain_skips.h, context_walk.cpp). Along a chain of nodes that agree alike with
//    the walk, a recorded skip is jumped where the links vouch for every node or the new byte
//    lies beyond the recorded bound. Tests: FastAgainstPlainOnLongChains (small tables that fill
//    and grow, capped links), ChainSkip and ChainSkips.
//  - Early walks (walk_ahead.h). Between rebuilds links only change from 0 to a new leaf, so the
//    encoder walks for the next bytes early, side by side, up to where a step would depend on what
//    happens until their turn. Tests: FastWalkingAheadAgainstPlain, FastWithPoisonedWindow and
//    the WalkingAhead cases of FastAgainstPlainOnCorpus.
//  - The crew (walk_crew.h). Other threads take the early walks of the positions told ahead, far
//    ahead, sharing the window's bytes stored ahead, the links and the tops (read atomically) with
//    this thread, which takes a walk they finished and walks itself otherwise. Tests:
//    FastCrewAgainstPlain, FastToldOtherBytesAhead, FastWithACrewThreadLeftBehind and the Threads
//    cases of the chain and corpus tests, with every walk the crew can take delivered; the golden
//    files on 2, 4 and 8 threads; the ThreadSanitizer workflow.
//  - The rebuild's sort (window_rebuild.cpp). The copied positions are sorted by suffix and the
//    tree is built from the sorted order with a stack: the same links as one walk per position.
//    Tests: WindowRebuild, FastAgainstPlainLargeRebuild (groups of thousands of positions), and
//    every differential test that fills its window.
//
// Where the state lives: the window (history_window.h: what lies past write_position, and the
// record of it, StoredAhead), the tree (context_tree.h: how links change between rebuilds), the
// tops (prefix_tops.h: the summary word and why a known one means distinct predictions), the skips
// (chain_skips.h), the early walks (walk_ahead.h, early_step.h), the crew (walk_crew.h: its threads,
// what they share and with which order) and the firing log (firing_log.h). A shortcut's state is
// discarded or rebuilt at every rebuild, and the crew pauses before it.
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
#include "model/walk_crew.h"

namespace tovix {

// Settings that let tests and the fuzzer reach, in small inputs and windows, the paths that large
// ones take. The program runs on the defaults; none of them changes what the model computes.
struct ModelTuning {
    // Walks ahead once the window holds this many positions (by default once the tree outgrows
    // the caches).
    std::uint32_t walk_ahead_from = WalkAhead::MIN_TREE_POSITIONS;
    // Links hold agreements up to this cap (0: what their words have room for), so that small
    // windows take the paths of the large ones, where links hold lower bounds.
    std::uint32_t link_agreement_cap = 0;
    // The chain-skip table starts with 2^chain_skip_first_bits sets, to grow up to
    // 2^chain_skip_largest_bits (0: sized by the window), so that a small table fills and grows.
    std::uint32_t chain_skip_first_bits = 0;
    std::uint32_t chain_skip_largest_bits = 0;
    // A crew thread holds at this batch, counted from each start of the crew (see
    // WalkCrew::held_batch).
    std::uint32_t crew_held_batch = WalkCrew::NONE;
    // Only in this start of the crew (counted from 1; NONE: every start).
    std::uint32_t crew_held_start = WalkCrew::NONE;
    // The crew delivers every walk it can take (see WalkCrew::deliver_every_walk).
    bool crew_delivers_every_walk = false;
};

// Reads the model's parts, for the tests and the fuzzer (see tests/model_internals.h).
struct ModelInternals;

class ContextModel {
public:
    // Takes the window, then the link block. False when one can't be had.
    bool init(std::uint8_t buffermode, std::uint8_t limitmode, const ModelTuning& tuning = {});
    // Any even window length of at least 4 and any match limit 0..256: small windows let tests
    // follow a rebuild step by step.
    bool init_with_window(std::uint32_t window_length, std::uint32_t match_limit, const ModelTuning& tuning = {});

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

    // The memory use_threads takes for this many threads, beside the model's: the walks handed
    // over and the threads' stacks (see WalkCrew::memory_for).
    static std::uint64_t threads_memory_for(std::uint32_t threads) {
        return threads > 1 ? WalkCrew::memory_for(threads - 1) : 0;
    }

    // Lets `threads` - 1 more threads take early walks for a caller that gives update the bytes
    // ahead (see walk_crew); 0 or 1: none. Called once, after init. The result is the same
    // whatever the count.
    void use_threads(std::uint32_t threads) {
        if (threads > 1) crew_.start(threads - 1);
    }

private:
    friend struct ModelInternals;

    std::uint32_t append(std::uint8_t symbol, bool& rebuilt);
    std::uint32_t append_beside_crew(std::uint8_t symbol, const std::uint8_t* upcoming,
                                     const std::uint8_t* upcoming_end, bool& rebuilt);
    // Walks the tree for the newest position p (see context_walk), or replays the walk before it
    // when p's suffix is the same; returns the longest match's symbol.
    std::uint32_t walk(std::uint32_t p, bool rebuilt);
    // Completes the walk of a position that was started early; returns whether it was linked.
    bool finish_early_walk(const EarlyWalk& early);
    // Takes a tie that the crew walked, on distinct predictions; returns the longest match's symbol.
    std::uint32_t take_crew_tie(const DeliveredWalk& delivered);
    // Walks for p from the oldest node of its two-byte prefix, `top`, whose part above is not
    // known yet, and walks that part too (from `start`) where the part from `top` on does not
    // decide the predictions alone; returns whether p was linked.
    bool walk_both_parts(std::uint32_t p, std::uint32_t prefix, std::uint32_t top, const WalkPoint& start);
    bool walk_below_known_top(std::uint32_t p, const TopStart& from);
    void take_part_above(std::uint32_t above);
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
    StoredAhead stored_ahead_;     // what the window holds past the newest byte (see history_window)
    FiringLog firings_;            // the last walk's firings
    FiringLog upper_firings_;      // those above the walk's top, where walk_both_parts needs them
    // The crew's threads read the tops' fields for every walk they start: on lines of their own,
    // apart from the state this thread writes for every byte.
    alignas(64) PrefixTops tops_;
    alignas(64) bool replayable_ = false;  // that walk was inside a run and tied, and nothing changed since
    bool in_byte_run_ = false;     // the newest position's compared suffix equals the one before it
    // Last, so that it is destroyed first: its threads read the window, the tree and the tops.
    WalkCrew crew_;
};

}  // namespace tovix
