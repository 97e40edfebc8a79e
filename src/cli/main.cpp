#include <cstdio>
#include <new>

#include "command_line.h"

int main(int argc, char** argv) {
    // Every allocation of a run is taken without throwing and checked; this only keeps a missed
    // one from ending the process with an abort instead of the program's own message.
    try {
        return tovix::run_command_line(argc, argv);
    } catch (const std::bad_alloc&) {
        std::puts("Memory allocation failed");
        return 1;
    }
}
