// build-help: compiles the readable source of a help file into a .HLP file.
//   build-help SOURCE.txt OUT.HLP
#include "tools/help_source.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

// Parsing and compiling finish in memory before the target is opened, so a rejected source leaves
// an existing output file untouched.
int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "Aufruf: build-help QUELLE.txt ZIEL.HLP\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "build-help: %s lässt sich nicht lesen\n", argv[1]);
        return 1;
    }
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    helpc::HelpSource source;
    std::string bytes, error;
    // CompileHelp runs only once ParseSource has succeeded.
    if (!helpc::ParseSource(text, source, error) || !helpc::CompileHelp(source, bytes, error)) {
        std::fprintf(stderr, "build-help: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Flushing brings out write errors while they can still be reported; a failed open also ends
    // up here.
    if (!out.flush()) {
        std::fprintf(stderr, "build-help: %s lässt sich nicht schreiben\n", argv[2]);
        return 1;
    }
    return 0;
}
