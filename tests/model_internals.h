// model_internals - the fast context model's parts, read by the tests and the model fuzzer to
// compare them with the plain model's and to look at what the shortcuts keep.
#pragma once

#include "model/context_model.h"

namespace tovix {

struct ModelInternals {
    static const HistoryWindow& window(const ContextModel& model) { return model.window_; }
    static const ContextTree& tree(const ContextModel& model) { return model.tree_; }
    static const ChainSkips& chain_skips(const ContextModel& model) { return model.skips_; }
    static const PrefixTops& prefix_tops(const ContextModel& model) { return model.tops_; }
    static const WalkCrew& crew(const ContextModel& model) { return model.crew_; }
};

}  // namespace tovix
