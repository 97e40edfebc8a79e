// usage - the usage text printed when the command line cannot name a run.
#pragma once

#include <cstdio>

namespace tovix {

// Writes the usage text to standard output. Following the banner's newline it begins with an
// empty line and ends with a newline.
void print_usage();

}  // namespace tovix
