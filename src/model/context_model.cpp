#include "model/context_model.h"

#include <cassert>

#include "model/context_walk.h"
#include "model/window_rebuild.h"

namespace tovix {

bool ContextModel::init(std::uint8_t buffermode, std::uint8_t limitmode, const ModelTuning& tuning) {
    return init_with_window(window_length_for(buffermode), match_limit_for(limitmode), tuning);
}

bool ContextModel::init_with_window(std::uint32_t window_length, std::uint32_t match_limit,
                                    const ModelTuning& tuning) {
    crew_.pause(stored_ahead_);
    if (!window_.allocate(window_length)) return false;
    if (!tree_.allocate(window_.end(), match_limit)) return false;
    if (tuning.link_agreement_cap != 0 && tuning.link_agreement_cap < tree_.agreement_cap)
        tree_.cap_agreements(tuning.link_agreement_cap);
    const bool skips_sized = tuning.chain_skip_largest_bits != 0
                                 ? skips_.allocate_sets(tuning.chain_skip_first_bits, tuning.chain_skip_largest_bits)
                                 : skips_.allocate(window_length);
    if (!skips_sized) return false;
    if (!tops_.allocate()) return false;
    ahead_.min_tree_positions = tuning.walk_ahead_from;
    crew_.held_batch = tuning.crew_held_batch;
    crew_.held_start = tuning.crew_held_start;
    crew_.deliver_every_walk = tuning.crew_delivers_every_walk;
    tops_.reset(window_.buffer);
    predictions_ = PredictionList{};
    ranks_.reset();
    rank_context_ = 0;
    ahead_.discard(stored_ahead_);
    replayable_ = false;
    in_byte_run_ = false;
    return true;
}

std::uint64_t ContextModel::memory_for(std::uint32_t window_length) {
    const std::uint64_t positions = std::uint64_t{WINDOW_ORIGIN} + window_length;
    return sizeof(ContextModel) + WINDOW_FRONT_GUARD + positions + 2 * positions * sizeof(std::uint32_t) +
           ChainSkips::bytes_for(window_length) + PrefixTops::BYTES;
}

void ContextModel::expect_input(std::uint64_t bytes) {
    // The input reaches at most the end of the window; its positions' bytes and links are touched.
    const std::uint64_t positions = WINDOW_ORIGIN + (bytes < window_.window_length ? bytes : window_.window_length);
    window_.storage.advise_huge_pages(WINDOW_FRONT_GUARD + positions);
    tree_.link_storage.advise_huge_pages(2 * positions * sizeof(std::uint32_t));
}

void ContextModel::update(std::uint8_t symbol, std::uint32_t rank, const std::uint8_t* upcoming,
                          const std::uint8_t* upcoming_end) {
    // The bytes stored ahead are those the caller said would follow; a caller that gives other
    // bytes after all gets them walked as they are, and what was stored and walked ahead for the
    // bytes told is discarded.
    if (stored_ahead_.differs(window_.buffer, window_.write_position + 1, symbol)) [[unlikely]] {
        crew_.pause(stored_ahead_);
        ahead_.discard(stored_ahead_);
    }
    bool rebuilt = false;
    std::uint32_t p = 0;
    if (crew_.enabled()) {
        p = append_beside_crew(symbol, upcoming, upcoming_end, rebuilt);
    } else {
        p = append(symbol, rebuilt);
        if (!rebuilt && upcoming != upcoming_end) {
            ahead_.start_walks(window_, tree_, tops_, p, upcoming, upcoming_end, stored_ahead_);
            tops_.prefetch_next(window_.buffer, p, *upcoming);
        }
    }

    const std::uint32_t longest_match_symbol = walk(p, rebuilt);

    ranks_.halve_rank(rank_context_, rank);
    rank_context_ = longest_match_symbol;
    ranks_.demote_own_symbol(rank_context_);
}

// Appends the byte to the window, running the rebuild where it is full; returns its position.
std::uint32_t ContextModel::append(std::uint8_t symbol, bool& rebuilt) {
    // The tops see the rebuilt window before the new byte goes over the last copy, which the tree
    // placed by the byte it held.
    const std::uint32_t p = append_to_window(window_, tree_, symbol, [&](std::uint32_t last_copy) {
        tops_.rebuilt(tree_, window_.buffer, last_copy);
        rebuilt = true;
    });
    if (rebuilt) {
        // The recorded chain skips and the early walks' tree are gone. The walk of p itself may
        // still read the byte after p as it was (p is in the rebuilt tree with its old byte), so
        // nothing is stored ahead until p has been walked.
        skips_.clear();
        ahead_.discard(stored_ahead_);
    }
    return p;
}

// The same with a crew walking ahead, which may have stored the byte already; then hands the
// crew the positions ahead, and the model's own look-ahead those it does not walk.
std::uint32_t ContextModel::append_beside_crew(std::uint8_t symbol, const std::uint8_t* upcoming,
                                               const std::uint8_t* upcoming_end, bool& rebuilt) {
    const std::uint32_t next = window_.write_position + 1;
    std::uint32_t p = 0;
    if (next < stored_ahead_.crew_end) {
        // The crew stored the byte already, and its threads may be reading it (update discarded
        // every byte stored ahead that differs).
        assert(window_.buffer[next] == symbol);
        p = ++window_.write_position;
    } else {
        if (next == window_.end()) crew_.pause(stored_ahead_);
        p = append(symbol, rebuilt);
        if (rebuilt) return p;
    }
    crew_.advance(window_, tree_, tops_, p, upcoming, upcoming_end, stored_ahead_);
    if (upcoming != upcoming_end && stored_ahead_.crew_walks_from > p + 1) {
        ahead_.start_walks(window_, tree_, tops_, p, upcoming, upcoming_end, stored_ahead_);
        tops_.prefetch_next(window_.buffer, p, *upcoming);
    }
    return p;
}

// Completes the walk of position p that was started early: a tie is final; where its way had no
// child, p becomes that child if none has been attached since, as the walk from there would make
// it; else the walk goes on from where the early one stopped.
bool ContextModel::finish_early_walk(const EarlyWalk& early) {
    const std::uint32_t node = early.point.node;
    if (early.end == EarlyWalk::End::tie) {
        firings_.apply_pending(predictions_);
        tree_.last_node = node;
        return false;
    }
    if (early.end == EarlyWalk::End::leaf) {
        std::uint32_t& slot = tree_.link(node, early.leaf_greater);
        if (slot == 0) {
            firings_.fire(predictions_, window_.buffer[node + 1], early.leaf_agreed);
            firings_.apply_pending(predictions_);
            ContextTree::store_new_link(slot, tree_.make_link(early.position, early.leaf_agreed));
            tree_.last_node = node;
            return true;
        }
    }
    return walk_and_insert(tree_, window_.buffer, early.position, skips_, firings_, predictions_, early.point);
}

// On distinct predictions a crew walk's last distinct candidates are all that its firings do
// (see firing_log), and a tie is complete and links nothing (see finish_early_walk): what the
// walk's turn does is the part above its top, then those candidates, oldest first. Its log is
// not kept, as for any walk the crew delivers (it is never replayed), and no top is learned (see
// walk).
std::uint32_t ContextModel::take_crew_tie(const DeliveredWalk& delivered) {
    if (delivered.walk.above != 0) PrefixTops::promote_above(delivered.walk.above, predictions_);
    FiringLog::promote_latest(predictions_, delivered.latest.data(), delivered.distinct);
    firings_.last_fired = delivered.distinct > 0 ? delivered.latest[0] : 0;
    firings_.best_match_length = delivered.walk.best_match_length;
    firings_.complete = false;
    tree_.last_node = delivered.walk.point.node;
    firings_.last_node = tree_.last_node;
    replayable_ = false;
    return firings_.last_fired;
}

// What the part of the walk above its top promotes comes before the walk's own firings. The log
// then holds only part of the walk and is not replayed.
void ContextModel::take_part_above(std::uint32_t above) {
    PrefixTops::promote_above(above, predictions_);
    firings_.complete = false;
}

// Walks for p from below a top whose part above is known (see PrefixTops::above): that part's
// summary first.
bool ContextModel::walk_below_known_top(std::uint32_t p, const TopStart& from) {
    take_part_above(from.above);
    return walk_and_insert(tree_, window_.buffer, p, skips_, firings_, predictions_, from.point);
}

// The part of the walk from `top` on fires the same nodes as in the whole walk (see prefix_tops).
// Where what the part above does is not yet known, the walk from `top` runs on three stand-ins
// that no byte equals, and the part above is walked too, on stand-ins of its own, and kept. On
// three distinct entries promote is a move to front, so what the part from `top` leaves of its
// stand-ins says all it did: the symbols before the first stand-in left are its latest distinct
// candidates, latest first, and the rest is what came before, in order. So where none of them is
// left, its candidates decide the predictions alone; where one is, the predictions as they were
// take what the part above did and then those candidates, oldest first. The log of the walk is
// not needed for either, so a walk whose log overflowed is taken as it is.
bool ContextModel::walk_both_parts(std::uint32_t p, std::uint32_t prefix, std::uint32_t top, const WalkPoint& start) {
    const WalkPoint from_top{top, 2, 2, 0};
    const PredictionList before = predictions_;
    predictions_ = PrefixTops::STAND_INS;
    const bool linked = walk_and_insert(tree_, window_.buffer, p, skips_, firings_, predictions_, from_top);
    // Kept even where the part from the top decides alone, for the walks that start at deeper tops.
    PredictionList stand_ins = PrefixTops::STAND_INS;
    upper_firings_.start();
    walk_to(tree_, window_.buffer, p, skips_, upper_firings_, stand_ins, start, top);
    tops_.keep_above(prefix, stand_ins);
    if (predictions_.third < 256) return linked;
    const PredictionList from_top_did = predictions_;
    predictions_ = before;
    take_part_above(tops_.above[prefix]);
    PrefixTops::promote_above(PrefixTops::above_of(from_top_did), predictions_);
    return linked;
}

// p's walk went from its pair's top, whose part above promotes `pair_above` (0: not known). Where
// it met a node that agrees in four bytes, the way to their top is worth learning.
void ContextModel::learn_deep_after(std::uint32_t p, std::uint32_t pair_top, std::uint32_t pair_above) {
    if (tree_.compare_length >= PrefixTops::DEEP && firings_.best_match_length >= PrefixTops::DEEP && pair_above != 0)
        tops_.learn_deep(tree_, window_.buffer, p, pair_top, pair_above);
}

// Walks for p from the deepest top of its prefixes that is known (see prefix_tops). A walk inside
// a run goes all the way, so that the next ones can replay it; so does one on predictions that
// hold equal entries, for which what the part above a top does can't be put in its place. The
// early walks start below the same tops (see WalkAhead::start_walks), where the part above is
// known already.
bool ContextModel::walk_from_deepest_top(std::uint32_t p, std::uint32_t prefix, bool in_run) {
    const WalkPoint start = tops_.walk_start(prefix);
    const std::uint32_t top = in_run ? 0 : tops_.pair_top_below(prefix, start, tree_.compare_length);
    if (top == 0 || !predictions_distinct(predictions_))
        return walk_and_insert(tree_, window_.buffer, p, skips_, firings_, predictions_, start);
    std::uint32_t& above = tops_.above[prefix];
    // Where the pair's top is its first byte's, the part above it agrees in no byte.
    if (top == start.node && above == 0) tops_.set_above(prefix, PrefixTops::KNOWN);
    if (above == 0) {
        const bool linked = walk_both_parts(p, prefix, top, start);
        learn_deep_after(p, top, above);
        return linked;
    }
    // A learned top of four bytes lies below a pair whose part above is known (see PrefixTops::above).
    const TopStart from =
        PrefixTops::start_below_known(top, above, tops_.use_deep_top(window_.buffer, p, tree_.compare_length));
    const bool linked = walk_below_known_top(p, from);
    if (from.top_bytes == 2) learn_deep_after(p, top, above);
    return linked;
}

// Inlined: its first test decides nearly every byte.
[[gnu::always_inline]] inline bool ContextModel::continues_run(std::uint32_t p) const {
    if (window_.buffer[p] != window_.buffer[p - 1]) return false;
    // p - 1 continued a run already: one more equal byte keeps all compared bytes equal.
    return in_byte_run_ || same_suffix_as_before(window_.buffer, p, tree_.compare_length);
}

// Inside a run, a walk that tied leaves the tree as it was, and the next position's walk meets the
// same nodes with the same agreements: its firings are replayed instead. A rebuild changes the
// tree and the byte at the rewritten position, so the walk after it is never replayed.
std::uint32_t ContextModel::walk(std::uint32_t p, bool rebuilt) {
    const bool in_run = !rebuilt && continues_run(p);
    in_byte_run_ = in_run;
    if (in_run && replayable_) {
        tree_.last_node = firings_.last_node;
        return firings_.replay(predictions_);
    }
    firings_.start();
    const EarlyWalk* early = ahead_.take(tree_, window_.buffer, p, firings_);
    // Four-byte tops are learned for the walks that start on this thread: while the crew delivers,
    // nearly every walk is its, and learning for those costs this thread more than the crew's
    // threads gain from the tops. (What a top says never changes what a walk finds.)
    const bool learns_deep = early != nullptr || !crew_.active();
    if (early == nullptr && crew_.active()) {
        // The crew pauses before the window's last position, whose append rebuilds.
        assert(!rebuilt);
        if (const DeliveredWalk* delivered = crew_.ready_walk(p); delivered != nullptr) {
            const bool distinct = predictions_distinct(predictions_);
            if (distinct && delivered->walk.end == EarlyWalk::End::tie) return take_crew_tie(*delivered);
            early = crew_.take(p, *delivered, firings_, distinct);
        }
    }
    const std::uint32_t prefix = PrefixTops::prefix_of(window_.buffer, p);
    bool linked = false;
    if (early != nullptr) {
        // A walk that started below a known top takes the part above first.
        if (early->above != 0) take_part_above(early->above);
        linked = finish_early_walk(*early);
        // As for a walk from the pair's top that starts now (see walk_from_deepest_top).
        if (early->top_bytes == 2 && learns_deep) learn_deep_after(p, tops_.top_of_pair(prefix), early->above);
    } else if (rebuilt) {
        // The tops do not yet avoid where p's new byte takes it.
        linked = walk_and_insert(tree_, window_.buffer, p, skips_, firings_, predictions_);
    } else {
        linked = walk_from_deepest_top(p, prefix, in_run);
    }
    if (linked) tops_.note_linked(prefix, p);
    if (rebuilt) tops_.rewritten(tree_, window_.buffer, p);
    firings_.last_node = tree_.last_node;
    replayable_ = in_run && !linked && firings_.complete;
    if (replayable_) firings_.compact();
    return firings_.last_fired;
}

}  // namespace tovix
