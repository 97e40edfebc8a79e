// codec_model - the context model the codec runs with. The normal build uses the fast model; the
// comparison build (TOVIX_PLAIN_MODEL) uses the straightforward reference model of the tests, so
// that both can be measured side by side on the same files.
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
