#include "model/context_model.h"

#include "model/window_rebuild.h"

namespace tovix {

bool ContextModel::init(std::uint8_t buffermode, std::uint8_t limitmode) {
    return init_with_window(window_length_for(buffermode), match_limit_for(limitmode));
}

bool ContextModel::init_with_window(std::uint32_t window_length, std::uint32_t match_limit) {
    if (!window_.allocate(window_length)) return false;
    if (!tree_.allocate(window_.end(), match_limit)) return false;
    predictions_ = PredictionList{};
    ranks_.reset();
    rank_context_ = 0;
    skips_.clear();
    return true;
}

void ContextModel::expect_input(std::uint64_t bytes) {
    // The input reaches at most the end of the window; its positions' bytes and links are touched.
    const std::uint64_t positions = WINDOW_ORIGIN + (bytes < window_.window_length ? bytes : window_.window_length);
    window_.storage.advise_huge_pages(WINDOW_FRONT_GUARD + positions);
    tree_.greater_storage.advise_huge_pages(positions * sizeof(std::uint32_t));
    tree_.lesser_storage.advise_huge_pages(positions * sizeof(std::uint32_t));
}

void ContextModel::update(std::uint8_t symbol, std::uint32_t rank) {
    const std::uint32_t previous = window_.write_position;
    const std::uint32_t p = append_to_window(window_, tree_, symbol);
    if (p != previous + 1) skips_.clear();  // rebuilt: the recorded stretches are gone

    std::uint32_t best_match_length = 0;
    std::uint32_t longest_match_symbol = 0;
    insert_firing(p, best_match_length, longest_match_symbol);

    ranks_.halve_rank(rank_context_, rank);
    rank_context_ = longest_match_symbol;
    ranks_.demote_own_symbol(rank_context_);
}

void ContextModel::insert_firing(std::uint32_t p, std::uint32_t& best_match_length,
                                 std::uint32_t& longest_match_symbol) {
    const std::uint8_t* buffer = window_.buffer;
    ContextTree& tree = tree_;

    // A node that agrees in `agreed` bytes reports lengths 1..agreed; each report at or above the
    // best length so far promotes the node's candidate. Promoting the same symbol more than twice
    // changes nothing more, so a node acts at most twice whatever its length.
    const auto fire = [&](std::uint32_t node, std::uint32_t agreed) {
        if (agreed == 0 || agreed < best_match_length) return;
        const std::uint32_t candidate = buffer[node + 1];
        const std::uint32_t first_firing = best_match_length > 0 ? best_match_length : 1;
        predictions_.promote(candidate);
        if (agreed > first_firing) predictions_.promote(candidate);
        best_match_length = agreed;
        longest_match_symbol = candidate;
    };
    const auto predictions_distinct = [&] {
        return predictions_.first != predictions_.second && predictions_.second != predictions_.third &&
               predictions_.first != predictions_.third;
    };

    std::uint32_t node = WINDOW_ORIGIN;
    std::uint32_t known = 0;   // bytes p is known to agree in with node
    bool inferred = false;     // known is exact and the turn at node is go_greater: no comparison
    bool go_greater = false;
    std::uint32_t run = 0;     // nodes crossed in a row without comparing, node included
    ChainSkip stretch;         // the stretch being recorded, when stretch.start != 0

    const auto finish_stretch = [&] {
        if (stretch.start != 0 && stretch.count >= ChainSkips::MIN_STRETCH)
            skips_.slot(stretch.start, stretch.greater != 0) = stretch;
        stretch.start = 0;
    };

    for (;;) {
        // The walk is bound by memory latency: fetch both children's suffixes and links while
        // this node is compared, whichever side the walk then takes. A node that needs no
        // comparison lies on a chain the walk keeps crossing, which is in the cache already.
        if (!inferred) {
            const std::uint32_t greater_node = tree.greater_child(node);
            const std::uint32_t lesser_node = tree.lesser_child(node);
            __builtin_prefetch(buffer + greater_node - 7);
            __builtin_prefetch(&tree.greater_link[greater_node]);
            __builtin_prefetch(&tree.lesser_link[greater_node]);
            __builtin_prefetch(buffer + lesser_node - 7);
            __builtin_prefetch(&tree.greater_link[lesser_node]);
            __builtin_prefetch(&tree.lesser_link[lesser_node]);
        }

        std::uint32_t agreed = known;
        if (!inferred) {
            agreed += suffix_agreement(buffer, p - known, node - known, tree.compare_length - known);
            tree.last_node = node;
            if (agreed == tree.compare_length) {  // a full-length tie: p stays out
                fire(node, agreed);
                return;
            }
            go_greater = buffer[p - agreed] > buffer[node - agreed];
            run = 0;
        } else {
            tree.last_node = node;
            run += 1;
        }
        fire(node, agreed);

        if (inferred) {
            if (stretch.start != 0) {
                stretch.offer(buffer[node + 1]);
                stretch.end = node;
                stretch.count += 1;
            } else if (run == ChainSkips::PROBE_RUN) {
                const ChainSkip& skip = skips_.slot(node, go_greater);
                if (skip.start == node && (skip.greater != 0) == go_greater && agreed < skip.min_agreement &&
                    predictions_distinct()) {
                    // Every node of the stretch agrees in `agreed` bytes, as this one does.
                    if (agreed > 0 && agreed >= best_match_length) {
                        for (std::uint32_t i = skip.distinct; i-- > 0;) predictions_.promote(skip.recent[i]);
                        best_match_length = agreed;
                        longest_match_symbol = skip.recent[0];
                    }
                    node = skip.end;
                    tree.last_node = node;
                    run = ChainSkips::PROBE_RUN + 1;  // this stretch is done with the table
                } else {
                    stretch = ChainSkip{};
                    stretch.start = node;
                    stretch.greater = go_greater ? 1 : 0;
                    stretch.min_agreement = 0xFFFF;
                }
            }
        }

        std::uint32_t* const slot = go_greater ? &tree.greater_link[node] : &tree.lesser_link[node];
        const std::uint32_t link = *slot;
        const std::uint32_t child = tree.child_of(link);
        if (child == 0) {
            finish_stretch();
            *slot = tree.make_link(p, agreed);
            return;
        }
        const std::uint32_t child_agreement = tree.agreement_of(link);
        inferred = child_agreement > agreed;
        if (inferred) {
            if (stretch.start != 0 && child_agreement < stretch.min_agreement)
                stretch.min_agreement = static_cast<std::uint16_t>(child_agreement);
        } else {
            finish_stretch();
        }
        known = inferred ? agreed : child_agreement;
        node = child;
    }
}

}  // namespace tovix
