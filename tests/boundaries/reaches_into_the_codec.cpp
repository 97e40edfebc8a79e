// Compiled with the include folders of a target that must not see the library's own headers: the
// include has to fail (see the Boundary tests in CMakeLists.txt).
#include "codec/encoder.h"
