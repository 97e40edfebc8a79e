// checksum_setting - whether the encoder writes the integrity trailer, from the environment.
//
// The command line's letters are all taken, so the choice comes from TOVIX_CHECKSUM: 1 writes the
// trailer, 0, empty or unset does not. Any other value is ignored with a warning and the run goes
// on without one. Decoding checks a trailer whenever a container has one, whatever the setting.
#pragma once

#include <string>

namespace tovix {

inline constexpr const char* CHECKSUM_VARIABLE = "TOVIX_CHECKSUM";

struct ChecksumSetting {
    bool checksum = false;  // as Options::checksum takes it
    std::string warning;    // the line to print, without its newline; empty if none
};

// The setting for the variable's value (null: unset). Pure: reads nothing else.
ChecksumSetting checksum_setting(const char* value);

}  // namespace tovix
