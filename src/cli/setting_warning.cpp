/*
 * Builds the warning as a string for the caller to print.
 */
#include "setting_warning.h"

namespace tovix {

std::string ignored_setting_warning(const char* name, const char* value, const char* allowed, const char* outcome) {
    std::string warning = std::string("tovix: warning: ") + name + "=";
    for (const char* c = value; *c != '\0'; ++c) {
        // Where char is signed, bytes from 0x80 up would be negative and turn into '?'.
        const auto byte = static_cast<unsigned char>(*c);
        warning += byte < 0x20 || byte == 0x7f ? '?' : *c;
    }
    return warning + " ignored (" + allowed + "): " + outcome;
}

}  // namespace tovix
