// codec_model - the context model the codec runs with. The normal build uses the fast model; the
// comparison build (the tovix_core_plain target, which defines TOVIX_PLAIN_MODEL and links the
// tovix_reference target) uses the plain reference model, so that both can be measured side by
// side on the same files.
#pragma once

#if defined(TOVIX_PLAIN_MODEL)
#include "plain_context_model.h"
namespace tovix {
using CodecModel = PlainContextModel;
}
#else
#include "model/context_model.h"
namespace tovix {
using CodecModel = ContextModel;
}
#endif

#include <cstdint>
#include <cstdio>

namespace tovix {

// Updates the model with the byte and its rank, and tells a model that can use them the bytes
// that follow (upcoming .. upcoming_end), which it may walk ahead for.
template <class Model>
void update_knowing_ahead(Model& model, std::uint8_t byte, std::uint32_t rank, const std::uint8_t* upcoming,
                          const std::uint8_t* upcoming_end) {
    if constexpr (requires { model.update(byte, rank, upcoming, upcoming_end); }) {
        model.update(byte, rank, upcoming, upcoming_end);
    } else {
        model.update(byte, rank);
    }
}

// What a model's threads take beside the model itself, for a run on this many threads; nothing
// for a model that runs on one thread only.
template <class Model>
std::uint64_t threads_memory_of(std::uint32_t threads) {
    if constexpr (requires { Model::threads_memory_for(threads); }) {
        return Model::threads_memory_for(threads);
    } else {
        return 0;
    }
}

// Lets a model that can use them walk ahead on more threads.
template <class Model>
void use_threads(Model& model, std::uint32_t threads) {
    if constexpr (requires { model.use_threads(threads); }) model.use_threads(threads);
}

// Passes the likely input size on to a model that can use it (to choose its page size).
template <class Model>
void expect_input(Model& model, std::uint64_t bytes) {
    if constexpr (requires { model.expect_input(bytes); }) model.expect_input(bytes);
}

}  // namespace tovix
