// build-slb: builds a string library (.SLB) from a text source.
//
//   build-slb SOURCE.txt OUTPUT.SLB
//
// The source holds one entry per line, "id=text", in UTF-8 (or plain ASCII); the text runs
// from after the first "=" to the end of the line and is stored in code page 437. The
// entries keep the order of the lines, so a line's position among the entries is its
// index number. Empty lines and lines starting with "#" are skipped; a line ending in CR LF
// loses the CR. A text longer than 255 bytes, a character that code page 437 lacks, an id
// outside 0..65535 or a line without "=" stops the build with a message naming the line.
//
// The library: the signature bytes 01h DDh, the bytes 08h 08h, "STRINGLIB" and eleven
// blanks, 1Ah, the entry count, then per entry its id, its text length and the 32-bit
// offset of its text from the start of the file, then the texts one after the other, all
// little-endian.

#include "platform/cp437.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

struct Entry {
    uint16_t Id = 0;
    std::string Text; // code page 437
};

void PutWord(std::string& out, uint32_t value)
{
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}

void PutLong(std::string& out, uint32_t value)
{
    PutWord(out, value & 0xFFFF);
    PutWord(out, value >> 16);
}

bool ParseId(const std::string& text, uint16_t& id)
{
    if (text.empty() || text.size() > 5)
        return false;
    uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    if (value > 0xFFFF)
        return false;
    id = static_cast<uint16_t>(value);
    return true;
}

bool ReadSource(const char* path, std::vector<Entry>& entries)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::cerr << "build-slb: cannot read " << path << "\n";
        return false;
    }
    std::string line;
    int line_number = 0;
    while (std::getline(in, line)) {
        ++line_number;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        auto fail = [&](const char* why) {
            std::cerr << path << ":" << line_number << ": " << why << "\n";
            return false;
        };
        size_t equals = line.find('=');
        if (equals == std::string::npos)
            return fail("expected id=text");
        Entry entry;
        if (!ParseId(line.substr(0, equals), entry.Id))
            return fail("the id must be a number from 0 to 65535");
        // Code 00h stands for a character without a glyph, which a text must not hold.
        if (!pc::Utf8ToCp437(line.substr(equals + 1), entry.Text, '\0'))
            return fail("the text is not valid UTF-8");
        if (entry.Text.find('\0') != std::string::npos)
            return fail("the text holds a character that code page 437 lacks");
        if (entry.Text.size() > 255)
            return fail("the text is longer than 255 bytes");
        entries.push_back(std::move(entry));
    }
    if (entries.size() > 0xFFFF) {
        std::cerr << path << ": more than 65535 entries\n";
        return false;
    }
    return true;
}

std::string BuildLibrary(const std::vector<Entry>& entries)
{
    std::string out;
    out += "\x01\xDD\x08\x08";
    out += "STRINGLIB           "; // padded with blanks to 20 characters
    out += '\x1A';
    PutWord(out, static_cast<uint32_t>(entries.size()));
    uint32_t text_offset = static_cast<uint32_t>(27 + 8 * entries.size());
    for (const auto& e : entries) {
        PutWord(out, e.Id);
        PutWord(out, static_cast<uint32_t>(e.Text.size()));
        PutLong(out, text_offset);
        text_offset += static_cast<uint32_t>(e.Text.size());
    }
    for (const auto& e : entries)
        out += e.Text;
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: build-slb SOURCE.txt OUTPUT.SLB\n";
        return 2;
    }
    std::vector<Entry> entries;
    if (!ReadSource(argv[1], entries))
        return 1;
    const std::string library = BuildLibrary(entries);
    // Written beside the target and renamed, so a failed build never leaves half a library.
    const std::string temp = std::string(argv[2]) + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(library.data(), static_cast<std::streamsize>(library.size()));
        if (!out) {
            std::cerr << "build-slb: cannot write " << temp << "\n";
            return 1;
        }
    }
    if (std::rename(temp.c_str(), argv[2]) != 0) {
        std::cerr << "build-slb: cannot write " << argv[2] << "\n";
        return 1;
    }
    return 0;
}
