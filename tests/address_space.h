// address_space - whether this build's address space can hold a buffermode's model.
#pragma once

#include <sys/resource.h>

#include <cstdint>
#include <fstream>
#include <string>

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

// Why this host keeps a process from the address space it asks for, or "" when it doesn't.
inline std::string why_address_space_is_limited() {
    std::ifstream overcommit("/proc/sys/vm/overcommit_memory");
    int mode = 0;
    if (overcommit >> mode && mode == 2) return "the kernel does not overcommit memory (vm.overcommit_memory = 2)";
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < (8ull << 30))
        return "the address space is limited below 8 GiB";
    return "";
}

// Why a -b9 model (4 GB) can't be had here, or "" when it can.
inline std::string why_no_room_for_buffermode9() {
    if (model_fit(9) == ModelFit::cannot_fit) return "a 32-bit address space can't hold it";
    return why_address_space_is_limited();
}

}  // namespace tovix_test
