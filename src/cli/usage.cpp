#include "cli/usage.h"

namespace tovix {

void write_usage(std::FILE* out) {
    // Every piece begins with the newline that ends the line before it; lone newlines leave the
    // empty lines after "Usage:", after "-d" and after the decoding example.
    std::fputs("\nUsage: tovix [options] <infile> <outfile>", out);
    std::fputs("\n", out);
    std::fputs("\nOptions are:", out);
    std::fputs("\n-b[0-9] Buffer length mode (default=0), requires buffer length x 9 free memory.", out);
    std::fputs("\n            mode / buffer lengths in MB are:", out);
    std::fputs("\n            0=1, 1=2, 2=4, 3=8, 4=16, 5=32, 6=64, 7=128, 8=256, 9=455", out);
    std::fputs("\n-l[0-9] Suffix match limit mode (default=7).", out);
    std::fputs("\n            mode / match length limits in bytes are:", out);
    std::fputs("\n            0=0, 1=1, 2=2, 3=4, 4=8, 5=16, 6=32, 7=64, 8=128, 9=256", out);
    std::fputs("\n-d      Decodes <infile> to <outfile>", out);
    std::fputs("\n", out);
    std::fputs("\nEncoding example: tovix -b3 -l6 myfile.ext myfile.ext.tovix", out);
    std::fputs("\nDecoding example: tovix -d myfile.ext.tovix myfile.ext", out);
    std::fputs("\n", out);
    std::fputs("\nEach run handles one file: several input files, directories and", out);
    std::fputs("\nin-place compression (the same file as input and output)", out);
    std::fputs("\n", out);
    std::fputs("are not supported. Please report bugs to: the tovix project's issue tracker\n", out);
}

void print_usage() { write_usage(stdout); }

}  // namespace tovix
