// dump-help: decompiles a .HLP file into the readable source build-help takes, so every
// help file can be checked and edited.
//   dump-help FILE.HLP [SOURCE.txt]     (without a second name: standard output)
#include "tools/help_source.h"

#include <cstdio>
#include <fstream>
#include <iterator>

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "Aufruf: dump-help DATEI.HLP [QUELLE.txt]\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "dump-help: %s lässt sich nicht lesen\n", argv[1]);
        return 1;
    }
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    helpc::HelpSource source;
    std::string error;
    if (!helpc::DecompileHelp(bytes, source, error)) {
        std::fprintf(stderr, "dump-help: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    const std::string text = helpc::WriteSource(source);
    if (argc == 2) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        return 0;
    }
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    return out.flush() ? 0 : 1;
}
