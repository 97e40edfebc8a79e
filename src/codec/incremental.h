// incremental - what the stream and buffer doors know beyond the public incremental calls: the
// likely size of their input, which lets the model choose its page size.
#pragma once

#include <cstdint>

#include "tovix/tovix.h"

namespace tovix {

// create_encoder for a run of about `expected_input` bytes (0 if unknown).
Encoder* create_encoder_expecting(const Options& options, std::uint64_t expected_input, Status& status) noexcept;
// Tells a decoder its container's likely size, before the header arrives.
void decoder_expect_container(Decoder& decoder, std::uint64_t bytes) noexcept;
// Whether the decoder has read the tail record and seen no byte after it: the next byte, if one
// comes, says whether a trailer follows.
bool decoder_after_tail(const Decoder& decoder) noexcept;

}  // namespace tovix
