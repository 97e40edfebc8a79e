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
    const std::uint32_t p = append_to_window(window_, tree_, symbol);
    const std::uint8_t* buffer = window_.buffer;

    // A node that agrees in `agreed` bytes reports lengths 1..agreed; each report at or above the
    // best length so far promotes the node's candidate. Promoting the same symbol more than twice
    // changes nothing more, so a node acts at most twice whatever its length.
    std::uint32_t best_match_length = 0;
    std::uint32_t longest_match_symbol = 0;
    tree_.insert(buffer, p, [&](std::uint32_t node, std::uint32_t agreed) {
        if (agreed < best_match_length) return;
        const std::uint32_t candidate = buffer[node + 1];
        const std::uint32_t first_firing = best_match_length > 0 ? best_match_length : 1;
        predictions_.promote(candidate);
        if (agreed > first_firing) predictions_.promote(candidate);
        best_match_length = agreed;
        longest_match_symbol = candidate;
    });

    ranks_.halve_rank(rank_context_, rank);
    rank_context_ = longest_match_symbol;
    ranks_.demote_own_symbol(rank_context_);
}

}  // namespace tovix
