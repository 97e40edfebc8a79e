#include "usage.h"

namespace tovix {

void print_usage() {
    // One line per row, each after the newline that ends the row before it; the rows with nothing
    // but their newline are the empty lines after "Usage:", after "-d" and after the decoding
    // example. The last row ends the text with a newline.
    std::fputs("\nUsage: tovix [options] <infile> <outfile>"
               "\n"
               "\nOptions are:"
               "\n-b[0-9] Buffer length mode (default=0), requires buffer length x 9 free memory."
               "\n            mode / buffer lengths in MB are:"
               "\n            0=1, 1=2, 2=4, 3=8, 4=16, 5=32, 6=64, 7=128, 8=256, 9=455"
               "\n-l[0-9] Suffix match limit mode (default=7)."
               "\n            mode / match length limits in bytes are:"
               "\n            0=0, 1=1, 2=2, 3=4, 4=8, 5=16, 6=32, 7=64, 8=128, 9=256"
               "\n-d      Decodes <infile> to <outfile>"
               "\n"
               "\nEncoding example: tovix -b3 -l6 myfile.ext myfile.ext.tovix"
               "\nDecoding example: tovix -d myfile.ext.tovix myfile.ext"
               "\n"
               "\nEach run handles one file: several input files, directories and"
               "\nin-place compression (the same file as input and output)"
               "\nare not supported. Please report bugs to: the tovix project's issue tracker\n",
               stdout);
}

}  // namespace tovix
