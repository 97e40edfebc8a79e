// test_environment - what this build and this host allow the tests: whether they run under the
// address sanitizer or an emulator, and whether the address space can hold a buffermode's model.
#pragma once

#include <sys/resource.h>

#include <cstdint>
#include <fstream>
#include <string>

namespace tovix_test {

// AddressSanitizer's shadow memory makes address-space limits and resident-memory figures
// meaningless.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool UNDER_ADDRESS_SANITIZER = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool UNDER_ADDRESS_SANITIZER = true;
#else
inline constexpr bool UNDER_ADDRESS_SANITIZER = false;
#endif
#else
inline constexpr bool UNDER_ADDRESS_SANITIZER = false;
#endif

// Whether tovix and these tests run under an emulator (a build for another architecture). The tests
// of how tovix meets the operating system (pipes, FIFOs, signals, terminals, limits a process sets
// on itself) would then test the emulator; the native build runs them.
#ifdef TOVIX_BINARY_LAUNCHER
inline constexpr bool UNDER_EMULATOR = true;
#else
inline constexpr bool UNDER_EMULATOR = false;
#endif
constexpr const char* EMULATOR_SKIP = "a test of the operating system interface, run by the native build";

// Why a cap that a run of tovix sets on its address space would not bind tovix, or "" when it
// would: the address sanitizer reserves far more than any cap, and an emulator running tovix
// would take the cap on itself.
inline std::string why_address_space_caps_do_not_hold() {
    if (UNDER_ADDRESS_SANITIZER) return "address-space limits do not hold under the address sanitizer";
    if (UNDER_EMULATOR) return "under an emulator the limit would land on the emulator, not on tovix";
    return "";
}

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
