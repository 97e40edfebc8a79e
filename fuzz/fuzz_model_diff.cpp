// fuzz_model_diff - the fast context model against the plain reference model, byte by byte.
//
// Both run over a small window so that rebuilds come every few dozen or hundred bytes. The first
// byte chooses the window (bits 4..5: 4, 16, 256 or 1024 positions; the larger ones hold sorted
// chains long enough for chain skips), the match limit (low nibble 0..9 as
// limitmode; 10..15 the long limits again, limitmode 6, 7, 8, 9, 6, 7, with the fast model's links
// holding agreements up to 7, or 3 for 14 and 15, as the links of large windows hold only lower
// bounds of long agreements) and, by bit 6, whether the fast model walks ahead as the encoder's
// does (told the bytes that follow each one, up to the end of a piece of 7 bytes, or of the input
// when bit 7 is set). Walking ahead over the whole input, the fast model takes its early walks on
// 1, 2, 4 or 8 threads, by the low two bits of the second byte, with every walk its crew can take
// delivered by the crew. The rest is fed to both models. The fast model's chain-skip table starts at
// 2 sets and may grow to 32, so that it fills, evicts and grows within one input. Before every byte the predictions, the rank context, the
// whole list in use and the byte's rank must agree; after it the window up to its newest
// position and both link arrays. A list changed by an update is compared in full the next time
// it is in use.
#include <cstdint>
#include <cstring>
#include <memory>

#include "fuzz_streams.h"
#include "model/context_model.h"
#include "model/model_settings.h"
#include "model_internals.h"
#include "plain_context_model.h"

namespace {

constexpr std::uint32_t WINDOW_CHOICES[4] = {4, 16, 256, 1024};

void check_predictions(const tovix::ContextModel& fast, const tovix::PlainContextModel& plain) {
    FUZZ_CHECK(fast.first() == plain.first());
    FUZZ_CHECK(fast.second() == plain.second());
    FUZZ_CHECK(fast.third() == plain.third());
    FUZZ_CHECK(fast.rank_context() == plain.rank_context());
    FUZZ_CHECK(fast.longest_match_symbol() == plain.longest_match_symbol());
    FUZZ_CHECK(std::memcmp(fast.rank_list(), plain.rank_list(), 256) == 0);
}

void check_window_and_tree(const tovix::ContextModel& fast, const tovix::PlainContextModel& plain) {
    const std::uint32_t newest = tovix::ModelInternals::window(fast).write_position;
    FUZZ_CHECK(newest == plain.write_position());
    // Positions above the newest differ by design (the fast window leaves them unprimed).
    FUZZ_CHECK(std::memcmp(tovix::ModelInternals::window(fast).buffer, plain.buffer(), newest + 1) == 0);
    const std::uint32_t positions = tovix::WINDOW_ORIGIN + plain.window_length();
    FUZZ_CHECK(tovix::ModelInternals::tree(fast).link_count == positions);
    // The fast links also carry each child's agreement with its parent; compare the children.
    for (std::uint32_t n = 0; n < positions; ++n) {
        FUZZ_CHECK(tovix::ModelInternals::tree(fast).greater_child(n) == plain.greater_link()[n]);
        FUZZ_CHECK(tovix::ModelInternals::tree(fast).lesser_child(n) == plain.lesser_link()[n]);
    }
    FUZZ_CHECK(tovix::ModelInternals::tree(fast).last_node == plain.last_node());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint32_t window_length = WINDOW_CHOICES[(data[0] >> 4) & 3];
    const std::uint32_t nibble = data[0] & 0x0F;
    const std::uint32_t limitmode = nibble < 10 ? nibble : 6 + (nibble - 10) % 4;
    const std::uint32_t link_cap = nibble < 10 ? 0 : nibble < 14 ? 7 : 3;
    const std::uint32_t match_limit = tovix::match_limit_for(static_cast<std::uint8_t>(limitmode));

    auto fast = std::make_unique<tovix::ContextModel>();
    auto plain = std::make_unique<tovix::PlainContextModel>();
    const bool walk_ahead = (data[0] & 0x40) != 0;
    const std::size_t piece = (data[0] & 0x80) != 0 ? size : 7;
    tovix::ModelTuning tuning;
    tuning.link_agreement_cap = link_cap;
    tuning.chain_skip_first_bits = 1;
    tuning.chain_skip_largest_bits = 5;
    if (walk_ahead) tuning.walk_ahead_from = 0;
    const bool on_threads = walk_ahead && piece == size && size > 1;
    const std::uint32_t threads = on_threads ? 1u << (data[1] & 3) : 1;
    tuning.crew_delivers_every_walk = threads > 1;
    FUZZ_CHECK(fast->init_with_window(window_length, match_limit, tuning));
    FUZZ_CHECK(plain->init_with_window(window_length, match_limit));
    fast->use_threads(threads);
    const std::size_t first_fed = on_threads ? 2 : 1;

    for (std::size_t i = first_fed; i < size; ++i) {
        const std::uint8_t symbol = data[i];
        check_predictions(*fast, *plain);
        const std::uint32_t rank = fast->rank_of(symbol);
        FUZZ_CHECK(rank == plain->rank_of(symbol));
        FUZZ_CHECK(fast->symbol_at(rank) == symbol && plain->symbol_at(rank) == symbol);

        if (walk_ahead) {
            const std::size_t piece_end = first_fed + ((i - first_fed) / piece + 1) * piece;
            fast->update(symbol, rank, data + i + 1, data + (piece_end < size ? piece_end : size));
        } else {
            fast->update(symbol, rank);
        }
        plain->update(symbol);

        check_window_and_tree(*fast, *plain);
    }
    check_predictions(*fast, *plain);
    return 0;
}
