#include "model/context_model.h"

#include "model/context_walk.h"
#include "model/window_rebuild.h"

namespace tovix {

bool ContextModel::init(std::uint8_t buffermode, std::uint8_t limitmode) {
    return init_with_window(window_length_for(buffermode), match_limit_for(limitmode));
}

bool ContextModel::init_with_window(std::uint32_t window_length, std::uint32_t match_limit) {
    if (!window_.allocate(window_length)) return false;
    if (!tree_.allocate(window_.end(), match_limit)) return false;
    if (!skips_.allocate(window_length)) return false;
    predictions_ = PredictionList{};
    ranks_.reset();
    rank_context_ = 0;
    ahead_.discard();
    replayable_ = false;
    in_run_ = false;
    return true;
}

void ContextModel::expect_input(std::uint64_t bytes) {
    // The input reaches at most the end of the window; its positions' bytes and links are touched.
    const std::uint64_t positions = WINDOW_ORIGIN + (bytes < window_.window_length ? bytes : window_.window_length);
    window_.storage.advise_huge_pages(WINDOW_FRONT_GUARD + positions);
    tree_.link_storage.advise_huge_pages(2 * positions * sizeof(std::uint32_t));
}

void ContextModel::update(std::uint8_t symbol, std::uint32_t rank, const std::uint8_t* upcoming,
                          const std::uint8_t* upcoming_end) {
    const std::uint32_t previous = window_.write_position;
    const std::uint32_t p = append_to_window(window_, tree_, symbol);
    const bool rebuilt = p != previous + 1;
    if (rebuilt) {
        // The recorded stretches and the early walks' tree are gone. The walk of p itself may
        // still read the byte after p as it was (p is in the rebuilt tree with its old byte), so
        // nothing is stored ahead until p has been walked.
        skips_.clear();
        ahead_.discard();
    } else if (upcoming != upcoming_end) {
        ahead_.start_walks(window_, tree_, p, upcoming, upcoming_end);
    }

    const std::uint32_t longest_match_symbol = walk(p, rebuilt);

    ranks_.halve_rank(rank_context_, rank);
    rank_context_ = longest_match_symbol;
    ranks_.demote_own_symbol(rank_context_);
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
            slot = tree_.make_link(early.position, early.leaf_agreed);
            tree_.last_node = node;
            return true;
        }
    }
    return walk_and_insert(tree_, window_.buffer, early.position, skips_, firings_, predictions_, early.point);
}

bool ContextModel::continues_run(std::uint32_t p) const {
    const std::uint8_t* buffer = window_.buffer;
    if (buffer[p] != buffer[p - 1]) return false;
    // p - 1 continued a run already: one more equal byte keeps all compared bytes equal.
    if (in_run_) return true;
    return suffix_agreement(buffer, p, p - 1, tree_.compare_length) == tree_.compare_length;
}

// Inside a run, a walk that tied leaves the tree as it was, and the next position's walk meets the
// same nodes with the same agreements: its firings are replayed instead. A rebuild changes the
// tree and the byte at the rewritten position, so the walk after it is never replayed.
std::uint32_t ContextModel::walk(std::uint32_t p, bool rebuilt) {
    const bool in_run = !rebuilt && continues_run(p);
    in_run_ = in_run;
    if (in_run && replayable_) {
        tree_.last_node = firings_.last_node;
        return firings_.replay(predictions_);
    }
    firings_.start();
    const EarlyWalk* early = ahead_.take(tree_, skips_, window_.buffer, p, firings_);
    const bool linked = early == nullptr
                            ? walk_and_insert(tree_, window_.buffer, p, skips_, firings_, predictions_)
                            : finish_early_walk(*early);
    firings_.last_node = tree_.last_node;
    replayable_ = in_run && !linked && firings_.complete;
    if (replayable_) firings_.compact();
    return firings_.last_fired;
}

}  // namespace tovix
