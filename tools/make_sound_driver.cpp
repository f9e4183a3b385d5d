// make-sound-driver: wraps a driver's shared object into a sound driver file.
//
//   make-sound-driver OUTPUT.DRV DRIVER.so
//
// The file: "SND_DRV", two unused zero bytes, the offsets of the eight entries (DrvReset,
// DrvPlay, DrvPrepare, DrvSetup, DrvDone, DrvPresent, the eighth, DrvCommand), the file
// offset and size of the shared object (32-bit), the entries' function names each ended by
// a zero byte (the eighth entry's name is empty: no driver has it), then the shared object
// from the next 16-byte boundary. All numbers little-endian.

#include <cstdint>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace {

void PutLe(std::string& out, size_t at, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out[at + i] = static_cast<char>(value >> (8 * i));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: make-sound-driver OUTPUT.DRV DRIVER.so\n";
        return 2;
    }
    std::ifstream in(argv[2], std::ios::binary);
    const std::string object(
        (std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) {
        std::cerr << "make-sound-driver: cannot read " << argv[2] << "\n";
        return 1;
    }
    const char* names[8] = { "DrvReset", "DrvPlay", "DrvPrepare", "DrvSetup", "DrvDone",
        "DrvPresent", "", "DrvCommand" };
    std::string file(33, '\0');
    file.replace(0, 7, "SND_DRV");
    for (int e = 0; e < 8; ++e) {
        PutLe(file, 9 + 2 * e, static_cast<uint32_t>(file.size()), 2);
        file += names[e];
        file += '\0';
    }
    file.resize((file.size() + 15) / 16 * 16, '\0');
    PutLe(file, 25, static_cast<uint32_t>(file.size()), 4);
    PutLe(file, 29, static_cast<uint32_t>(object.size()), 4);
    file += object;
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << file;
    if (!out.good()) {
        std::cerr << "make-sound-driver: cannot write " << argv[1] << "\n";
        return 1;
    }
    return 0;
}
