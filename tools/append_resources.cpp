// append-resources: puts data files behind an executable and gives it a resource directory.
//
//   append-resources EXECUTABLE TYPE FILE [TYPE FILE ...]
//
// Each FILE becomes a resource of the given type (a number: 4 text or data, 6 character
// set, 7 sound driver, 9 sound sample) named after the file itself, upper-cased, at most 13
// characters. An ELF executable cannot hold the directory in its header, so the layout is:
// the program image, the data of every resource one after the other, the 48-byte entries,
// then a 16-byte trailer at the very end of the file.
//
// Entry: "RES V1.1", the type, the data's 32-bit file offset, its 32-bit size, the name's
// length and the name, zero bytes to the end of the 48. Trailer: "RES V1.1", the 32-bit file
// offset of the first entry and the number of entries. All numbers little-endian.
//
// An executable that already carries a directory loses its old resources first, so running
// the tool twice leaves the same file. The result is written beside the executable and then
// renamed over it, with the executable's permissions.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr char g_signature[] = "RES V1.1";
constexpr size_t g_signature_size = 8;
constexpr size_t g_entry_size = 48;
constexpr size_t g_trailer_size = 16;
constexpr size_t g_max_name = 13;

uint32_t Le32(const std::string& d, size_t at)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = v << 8 | static_cast<uint8_t>(d[at + i]);
    return v;
}

void PutLe32(std::string& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

bool ReadFile(const std::string& path, std::string& data)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Where the program image ends: the whole file without a trailer, else the start of the
// first resource's data (or of the entries when there are none). false for a trailer that
// does not describe the file.
bool ProgramImageSize(const std::string& exe, size_t& size)
{
    size = exe.size();
    if (exe.size() < g_trailer_size
        || exe.compare(exe.size() - g_trailer_size, g_signature_size, g_signature) != 0)
        return true;
    const uint64_t first = Le32(exe, exe.size() - 8), count = Le32(exe, exe.size() - 4);
    if (first + count * g_entry_size > exe.size() - g_trailer_size)
        return false;
    size = first;
    for (uint64_t i = 0; i < count; ++i) {
        const size_t at = first + i * g_entry_size;
        if (exe.compare(at, g_signature_size, g_signature) != 0)
            return false;
        const uint64_t offset = Le32(exe, at + 9), data_size = Le32(exe, at + 13);
        if (offset + data_size > first)
            return false;
        if (offset < size)
            size = offset;
    }
    return true;
}

std::string ResourceName(const std::string& file)
{
    std::string name = std::filesystem::path(file).filename().string();
    for (char& c : name) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return name;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4 || argc % 2 != 0) {
        std::cerr << "usage: append-resources EXECUTABLE TYPE FILE [TYPE FILE ...]\n";
        return 2;
    }
    const std::string exe_path = argv[1];
    std::string exe;
    if (!ReadFile(exe_path, exe)) {
        std::cerr << "append-resources: cannot read " << exe_path << "\n";
        return 1;
    }
    size_t image_size = 0;
    if (!ProgramImageSize(exe, image_size)) {
        std::cerr << "append-resources: " << exe_path << " ends in a damaged resource directory\n";
        return 1;
    }
    exe.resize(image_size);

    std::string entries;
    uint32_t count = 0;
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string type_text = argv[i], file = argv[i + 1];
        size_t used = 0;
        unsigned long type = 0;
        try {
            type = std::stoul(type_text, &used, 0);
        } catch (...) {
            used = 0;
        }
        if (used != type_text.size() || type > 0xFE) {
            std::cerr << "append-resources: the type " << type_text
                      << " is not a number from 0 to 254\n";
            return 2;
        }
        const std::string name = ResourceName(file);
        if (name.empty() || name.size() > g_max_name) {
            std::cerr << "append-resources: the name of " << file
                      << " is longer than 13 characters\n";
            return 2;
        }
        std::string data;
        if (!ReadFile(file, data)) {
            std::cerr << "append-resources: cannot read " << file << "\n";
            return 1;
        }
        if (exe.size() + data.size() > 0xFFFFFFFFull - 0x100000) {
            std::cerr << "append-resources: the executable would outgrow 32-bit offsets\n";
            return 1;
        }
        std::string entry(g_signature, g_signature_size);
        entry += static_cast<char>(type);
        PutLe32(entry, static_cast<uint32_t>(exe.size()));
        PutLe32(entry, static_cast<uint32_t>(data.size()));
        entry += static_cast<char>(name.size());
        entry += name;
        entry.resize(g_entry_size, '\0');
        entries += entry;
        exe += data;
        ++count;
    }
    const uint32_t first_entry = static_cast<uint32_t>(exe.size());
    exe += entries;
    exe.append(g_signature, g_signature_size);
    PutLe32(exe, first_entry);
    PutLe32(exe, count);

    namespace fs = std::filesystem;
    const std::string temp = exe_path + ".res-tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(exe.data(), static_cast<std::streamsize>(exe.size()));
        if (!out) {
            std::cerr << "append-resources: cannot write " << temp << "\n";
            return 1;
        }
    }
    std::error_code error;
    fs::permissions(temp, fs::status(exe_path).permissions(), error);
    if (!error)
        fs::rename(temp, exe_path, error);
    if (error) {
        std::cerr << "append-resources: " << exe_path << ": " << error.message() << "\n";
        fs::remove(temp, error);
        return 1;
    }
    return 0;
}
