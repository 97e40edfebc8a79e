// address_space - whether this build's address space can hold a buffermode's model.
#pragma once

#include <cstdint>

namespace tovix_test {

enum class ModelFit { fits, may_not_fit, cannot_fit };

// The model takes 9 x (257 + window) bytes of address space. A 64-bit process has room for every
// mode. A 32-bit one has 4 GiB at most, which also holds the program: never room for buffermode
// 9's 4,293,921,033 bytes, and where the kernel keeps a share of it, maybe none for buffermode 8's
// 2.4 GB either. A mode that can't be had must end in "Memory allocation failed".
inline ModelFit model_fit(std::uint8_t buffermode) {
    if constexpr (sizeof(void*) >= 8) return ModelFit::fits;
    if (buffermode == 9) return ModelFit::cannot_fit;
    return buffermode == 8 ? ModelFit::may_not_fit : ModelFit::fits;
}

}  // namespace tovix_test
