// karuhlp: the help compiler and decompiler.
//   karuhlp QUELLE.txt ZIEL.HLP          compiles the readable source into a help file
//   karuhlp -d DATEI.HLP [QUELLE.txt]    writes a help file back as its source (without a
//                                        second name: on standard output), so every help
//                                        file can be checked and edited
#include "platform/runtime.h"
#include "tools/help_source.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace {

constexpr const char* Usage = R"(Aufruf: karuhlp QUELLE.txt ZIEL.HLP
        karuhlp -d DATEI.HLP [QUELLE.txt]
Übersetzt den Quelltext einer Hilfedatei für NOTAVIS in eine .HLP-Datei, oder
mit -d eine .HLP-Datei zurück in ihren Quelltext (ohne QUELLE.txt auf die
Standardausgabe). Die Form des Quelltexts beschreibt NOTAVIS.HLP.
)";

// Gives nothing only when the file cannot be opened; an empty file is an empty string. Binary mode
// keeps line ends and control bytes as they are.
std::optional<std::string> ReadWhole(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool WriteWhole(const char* path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Flushed before the test, so that a failure to write out buffered bytes is still noticed.
    return static_cast<bool>(out.flush());
}

// Returns the exit code, so callers can report and leave in one statement.
int Fail(const char* path, const std::string& why)
{
    std::fprintf(stderr, "karuhlp: %s: %s\n", path, why.c_str());
    return 1;
}

int Compile(const char* source_path, const char* target_path)
{
    const auto text = ReadWhole(source_path);
    if (!text)
        return Fail(source_path, "lässt sich nicht lesen");
    helpc::HelpSource source;
    std::string bytes, error;
    // CompileHelp runs only after a successful parse. The target is not opened until both are
    // through, so a faulty source leaves an existing help file as it was.
    if (!helpc::ParseSource(*text, source, error) || !helpc::CompileHelp(source, bytes, error))
        return Fail(source_path, error);
    return WriteWhole(target_path, bytes) ? 0 : Fail(target_path, "lässt sich nicht schreiben");
}

int Decompile(const char* help_path, const char* source_path)
{
    const auto bytes = ReadWhole(help_path);
    if (!bytes)
        return Fail(help_path, "lässt sich nicht lesen");
    helpc::HelpSource source;
    std::string error;
    if (!helpc::DecompileHelp(*bytes, source, error))
        return Fail(help_path, error);
    const std::string text = helpc::WriteSource(source);
    // A null source_path means standard output.
    if (!source_path) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        return 0;
    }
    return WriteWhole(source_path, text) ? 0 : Fail(source_path, "lässt sich nicht schreiben");
}

} // namespace

int main(int argc, char** argv)
{
    if (pc::AnswerHostQuery(argc, argv, "karuhlp 1.0\n", Usage))
        return 0;
    // The count is tested before argv[1] is touched. This case comes first because "-d DATEI.HLP"
    // also has three arguments.
    if (argc >= 3 && argc <= 4 && std::strcmp(argv[1], "-d") == 0)
        return Decompile(argv[2], argc == 4 ? argv[3] : nullptr);
    // A first argument with a dash is no source name, so an unknown option ends in the usage text
    // and code 2, while failed work gives 1.
    if (argc == 3 && argv[1][0] != '-')
        return Compile(argv[1], argv[2]);
    std::fputs(Usage, stderr);
    return 2;
}
