// setting_warning - the one line that says an environment setting's value was ignored, and why.
#pragma once

#include <string>

namespace tovix {

// "tovix: warning: NAME=VALUE ignored (ALLOWED): OUTCOME", with the value as it was set but for
// control characters, shown as '?' so that the line can neither act on a terminal nor break in two.
std::string ignored_setting_warning(const char* name, const char* value, const char* allowed, const char* outcome);

}  // namespace tovix
