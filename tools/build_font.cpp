// build-font: builds a character set file (.FNT) in code page 437 order from Linux console
// fonts.
//
//   build-font [--name NAME] OUTPUT.FNT SOURCE.psf [SOURCE.psf ...]
//   build-font --rom IDENTIFIER OUTPUT.cpp SOURCE.psf [SOURCE.psf ...]
//
// The second form writes the glyphs as a C++ array pc::IDENTIFIER of 256 x height bytes: the
// emulated VGA's ROM character sets are built this way (from other faces than the files).
//
// The fonts the file manager carries come from the VGA console fonts of Debian's
// console-setup-linux package: FONT8X14.FNT from FullGreek-VGA14, FONT8X8.FNT from
// FullGreek-VGA8 and Uni2-VGA8 (the same face, with different characters). The package's
// copyright file says: "All console fonts are public domain by nature"; the VGA face goes
// back to u_vga16.bdf, Copyright (c) 2000, 2001 Dmitry Bolkhovityanov, under an MIT/X11
// style permission notice (/usr/share/doc/console-setup-linux/copyright.fonts.gz).
//
// Each SOURCE is an uncompressed PSF (version 1 or 2) with a Unicode table, 8 pixels wide
// or narrower, all of the same height. Each of the 256 codes gets the glyph of its code
// page 437 character (pc::Cp437Unicode) from the first source that has it. Only the first
// character listed for a glyph counts: console fonts list after it the characters the glyph
// merely stands in for (double box lines drawn with the single ones, a triangle drawn as an
// arrow), and code page 437 needs every one of them drawn as itself. The glyphs of our own
// drawing below come first: they stand for what the sources lack and for what they label
// wrongly (the 8-line face draws most of its Greek letters as other signs, the 14-line face
// has an OE ligature as one quarter and a copyright sign as superscript n). A character
// found nowhere stops the build.
//
// The output is a version 1 font file: AAh, the version, the name (length byte and 20
// characters), glyph count - 1, first code, width and height as words, one byte (height -
// 2, as version 0 files derive it), a word 0, then 256 glyphs of one byte per row.

#include "platform/cp437.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

struct ConsoleFont {
    int Width = 0;
    int Height = 0;
    int BytesPerRow = 0;
    std::vector<std::vector<uint8_t>> Glyphs; // rows of BytesPerRow bytes, top row first
    std::map<char32_t, size_t> GlyphOf; // the glyph listed first for a character
};

uint32_t Le32(const std::string& d, size_t at)
{
    return static_cast<uint32_t>(static_cast<uint8_t>(d[at]))
        | static_cast<uint32_t>(static_cast<uint8_t>(d[at + 1])) << 8
        | static_cast<uint32_t>(static_cast<uint8_t>(d[at + 2])) << 16
        | static_cast<uint32_t>(static_cast<uint8_t>(d[at + 3])) << 24;
}

bool ReadFile(const char* path, std::string& data)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// PSF version 1: 36h 04h, mode, height; 256 or 512 glyphs one byte wide; the table lists
// per glyph 16-bit code points up to FFFFh, with FFFEh opening sequences we do not use.
bool ParsePsf1(const std::string& d, ConsoleFont& font)
{
    const uint8_t mode = static_cast<uint8_t>(d[2]);
    font.Width = 8;
    font.Height = static_cast<uint8_t>(d[3]);
    font.BytesPerRow = 1;
    const size_t count = mode & 0x01 ? 512 : 256;
    size_t at = 4;
    if (font.Height == 0 || d.size() < at + count * font.Height)
        return false;
    for (size_t g = 0; g < count; ++g, at += font.Height)
        font.Glyphs.emplace_back(d.begin() + at, d.begin() + at + font.Height);
    if (!(mode & 0x06))
        return false; // no Unicode table: the glyph order is unknown
    for (size_t g = 0; g < count; ++g) {
        bool in_sequence = false, first = true;
        for (;;) {
            if (at + 2 > d.size())
                return false;
            const uint16_t u = static_cast<uint8_t>(d[at])
                | static_cast<uint16_t>(static_cast<uint8_t>(d[at + 1])) << 8;
            at += 2;
            if (u == 0xFFFF)
                break;
            if (u == 0xFFFE)
                in_sequence = true;
            else if (!in_sequence && first)
                font.GlyphOf.emplace(u, g);
            first = false;
        }
    }
    return true;
}

// PSF version 2: a 32-byte header (magic, version, header size, flags, count, bytes per
// glyph, height, width); the table lists per glyph UTF-8 characters up to FFh, with FEh
// opening sequences.
bool ParsePsf2(const std::string& d, ConsoleFont& font)
{
    if (d.size() < 32)
        return false;
    const uint32_t header_size = Le32(d, 8), flags = Le32(d, 12), count = Le32(d, 16);
    const uint32_t glyph_bytes = Le32(d, 20);
    font.Height = static_cast<int>(Le32(d, 24));
    font.Width = static_cast<int>(Le32(d, 28));
    font.BytesPerRow = (font.Width + 7) / 8;
    if (font.Height <= 0 || font.Width <= 0
        || glyph_bytes != uint32_t(font.Height * font.BytesPerRow) || count > 65536
        || d.size() < header_size + uint64_t(count) * glyph_bytes)
        return false;
    size_t at = header_size;
    for (uint32_t g = 0; g < count; ++g, at += glyph_bytes)
        font.Glyphs.emplace_back(d.begin() + at, d.begin() + at + glyph_bytes);
    if (!(flags & 1))
        return false;
    for (uint32_t g = 0; g < count; ++g) {
        bool in_sequence = false, first = true;
        while (at < d.size() && static_cast<uint8_t>(d[at]) != 0xFF) {
            if (static_cast<uint8_t>(d[at]) == 0xFE) {
                in_sequence = true;
                ++at;
                continue;
            }
            char32_t c = 0;
            if (!pc::detail::DecodeUtf8(d.data(), d.size(), at, c))
                return false;
            if (!in_sequence && first)
                font.GlyphOf.emplace(c, g);
            first = false;
        }
        ++at;
    }
    return true;
}

bool LoadConsoleFont(const char* path, ConsoleFont& font)
{
    std::string data;
    if (!ReadFile(path, data) || data.size() < 4) {
        std::cerr << "build-font: cannot read " << path << "\n";
        return false;
    }
    bool ok = false;
    if (data[0] == '\x36' && data[1] == '\x04')
        ok = ParsePsf1(data, font);
    else if (data.compare(0, 4, "\x72\xB5\x4A\x86") == 0)
        ok = ParsePsf2(data, font);
    if (!ok)
        std::cerr << "build-font: " << path << " is not a console font with a Unicode table\n";
    return ok;
}

// Glyphs of our own for characters that the sources lack or draw wrongly, in the style of
// the VGA face. One string per row, top row first, '#' a set pixel.
struct OwnGlyph {
    char32_t Character;
    int Height;
    std::array<const char*, 16> Rows;
};

const OwnGlyph g_own_glyphs[] = {
    // 16 rows (the ROM set of the 400-line modes): the face has no pointers.
    { 0x25BA, 16, // black right-pointing pointer
        { "........", "........", "#.......", "##......", "###.....", "####....", "#####...",
            "######..", "#######.", "######..", "#####...", "####....", "###.....", "##......",
            "#.......", "........" } },
    { 0x25C4, 16, // black left-pointing pointer
        { "........", "........", "......#.", ".....##.", "....###.", "...####.", "..#####.",
            ".######.", "#######.", ".######.", "..#####.", "...####.", "....###.", ".....##.",
            "......#.", "........" } },
    // 14 rows: lower case from row 5 or 6, capitals from row 3, the base line row 11.
    { 0x25BA, 14, // black right-pointing pointer: the face's up triangle turned
        { "........", "........", "........", "##......", "####....", "######..", "#######.",
            "######..", "####....", "##......", "........", "........", "........", "........" } },
    { 0x25C4, 14, // black left-pointing pointer
        { "........", "........", "........", ".....##.", "...####.", ".######.", "#######.",
            ".######.", "...####.", ".....##.", "........", "........", "........", "........" } },
    { 0x00E5, 14, // a with ring above
        { "........", "..###...", ".##.##..", "..###...", "........", ".####...", "....##..",
            ".#####..", "##..##..", "##..##..", "##..##..", ".###.##.", "........", "........" } },
    { 0x00EC, 14, // i with grave
        { "........", ".##.....", "..##....", "...##...", "........", "..###...", "...##...",
            "...##...", "...##...", "...##...", "...##...", "..####..", "........", "........" } },
    { 0x00C5, 14, // capital A with ring above
        { "..###...", ".##.##..", "..###...", ".##.##..", "##...##.", "##...##.", "#######.",
            "##...##.", "##...##.", "##...##.", "##...##.", "##...##.", "........", "........" } },
    { 0x00F2, 14, // o with grave
        { "........", ".##.....", "..##....", "...##...", "........", ".#####..", "##...##.",
            "##...##.", "##...##.", "##...##.", "##...##.", ".#####..", "........", "........" } },
    { 0x20A7, 14, // peseta sign
        { "........", "........", "........", "#####...", ".##.##..", ".##.##..", ".####.#.",
            ".##..###", ".##...#.", ".##...#.", ".##...#.", "####..##", "........", "........" } },
    { 0x2310, 14, // reversed not sign, the mirror of the face's own
        { "........", "........", "........", "........", "........", "........", "........",
            "########", "##......", "##......", "........", "........", "........", "........" } },
    { 0x221E, 14, // infinity
        { "........", "........", "........", "........", "........", "........", "........",
            ".##..##.", "#..##..#", "#..##..#", ".##..##.", "........", "........", "........" } },
    { 0x2229, 14, // intersection
        { "........", "........", "........", "........", "..###...", ".##.##..", "##...##.",
            "##...##.", "##...##.", "##...##.", "##...##.", "##...##.", "........", "........" } },
    { 0x2261, 14, // identical to
        { "........", "........", "........", "........", ".######.", "........", "........",
            ".######.", "........", "........", ".######.", "........", "........", "........" } },
    { 0x00BC, 14, // one quarter: the face's one half with a four below
        { "........", ".##.....", "###.....", ".##...#.", ".##..##.", ".##.##..", "...##...",
            "..##....", ".##..##.", "##..###.", "#..####.", "..#####.", ".....##.", ".....##." } },
    { 0x207F, 14, // superscript n
        { "........", "........", "##.##...", ".##.##..", ".##.##..", ".##.##..", "........",
            "........", "........", "........", "........", "........", "........", "........" } },
    { 0x00B7, 14, // middle dot, smaller than the bullet operator
        { "........", "........", "........", "........", "........", "........", "........",
            "...##...", "........", "........", "........", "........", "........", "........" } },
    // 8 rows: capitals from row 0, the base line row 6.
    { 0x03B1, 8, // alpha
        { "........", "........", ".###.##.", "##.###..", "##..#...", "##.###..", ".###.##.",
            "........" } },
    { 0x0393, 8, // capital gamma
        { "#######.", ".##...#.", ".##.....", ".##.....", ".##.....", ".##.....", "####....",
            "........" } },
    { 0x03C0, 8, // pi
        { "........", "#######.", ".##.##..", ".##.##..", ".##.##..", ".##.##..", ".##.##..",
            "........" } },
    { 0x03A3, 8, // capital sigma
        { "#######.", "##...##.", ".##.....", "..##....", ".##.....", "##...##.", "#######.",
            "........" } },
    { 0x03C3, 8, // sigma
        { "........", "........", ".#######", "##.##...", "##.##...", "##.##...", ".###....",
            "........" } },
    { 0x03C4, 8, // tau
        { "........", "........", ".######.", "#..##...", "...##...", "...##...", "...###..",
            "........" } },
    { 0x03A6, 8, // capital phi
        { "######..", "..##....", ".####...", "##..##..", "##..##..", ".####...", "..##....",
            "######.." } },
    { 0x0398, 8, // capital theta
        { "..###...", ".##.##..", "##...##.", "#######.", "##...##.", ".##.##..", "..###...",
            "........" } },
    { 0x03A9, 8, // capital omega
        { "..###...", ".##.##..", "##...##.", "##...##.", ".##.##..", ".##.##..", "###.###.",
            "........" } },
    { 0x03B4, 8, // delta
        { "..###...", ".##.....", "..##....", ".#####..", "##..##..", "##..##..", ".####...",
            "........" } },
    { 0x03C6, 8, // phi
        { "......##", ".....##.", ".######.", "##.##.##", "##.##.##", ".######.", ".##.....",
            "##......" } },
    { 0x25BA, 8, // black right-pointing pointer
        { "#.......", "###.....", "#####...", "#######.", "#####...", "###.....", "#.......",
            "........" } },
    { 0x25C4, 8, // black left-pointing pointer
        { "......#.", "....###.", "..#####.", "#######.", "..#####.", "....###.", "......#.",
            "........" } },
    { 0x20A7, 8, // peseta sign
        { "###.....", "#..#....", "#..#.#..", "###.###.", "#....#..", "#....#.#", "#.....#.",
            "........" } },
    { 0x2310, 8, // reversed not sign, the mirror of the face's own
        { "........", "........", "........", "#######.", "##......", "##......", "........",
            "........" } },
    { 0x221E, 8, // infinity
        { "........", "........", ".##.##..", "#..#..#.", "#..#..#.", ".##.##..", "........",
            "........" } },
    { 0x2229, 8, // intersection
        { "........", ".####...", "##..##..", "##..##..", "##..##..", "##..##..", "##..##..",
            "........" } },
    { 0x2261, 8, // identical to
        { "........", "#######.", "........", "#######.", "........", "#######.", "........",
            "........" } },
};

std::optional<std::vector<uint8_t>> OwnGlyphOf(char32_t c, int height)
{
    for (const auto& g : g_own_glyphs) {
        if (g.Character != c || g.Height != height)
            continue;
        std::vector<uint8_t> rows;
        for (int y = 0; y < height; ++y) {
            uint8_t bits = 0;
            for (int x = 0; x < 8; ++x)
                bits = static_cast<uint8_t>(bits << 1 | (g.Rows[y][x] == '#' ? 1 : 0));
            rows.push_back(bits);
        }
        return rows;
    }
    return std::nullopt;
}

std::optional<std::vector<uint8_t>> GlyphIn(const ConsoleFont& font, char32_t c)
{
    auto it = font.GlyphOf.find(c);
    if (it == font.GlyphOf.end())
        return std::nullopt;
    return font.Glyphs[it->second];
}

// A C++ source holding the glyphs as one array of the platform.
std::string RomSource(const std::string& identifier, const std::string& glyphs)
{
    std::string text = "// Generated by build-font from the console fonts; do not edit.\n"
                       "#include <cstdint>\n\nnamespace pc {\nextern const uint8_t "
        + identifier + "[];\nconst uint8_t " + identifier + "[] = {";
    char byte[16];
    for (size_t i = 0; i < glyphs.size(); ++i) {
        std::snprintf(byte, sizeof byte, "%s0x%02X,", i % 16 == 0 ? "\n    " : " ",
            static_cast<uint8_t>(glyphs[i]));
        text += byte;
    }
    return text + "\n};\n} // namespace pc\n";
}

} // namespace

int main(int argc, char** argv)
{
    std::string name, rom_identifier;
    std::vector<const char*> files;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--name" && i + 1 < argc)
            name = argv[++i];
        else if (std::string(argv[i]) == "--rom" && i + 1 < argc)
            rom_identifier = argv[++i];
        else
            files.push_back(argv[i]);
    }
    if (files.size() < 2) {
        std::cerr << "usage: build-font [--name NAME | --rom IDENTIFIER] OUTPUT SOURCE.psf "
                     "[SOURCE.psf ...]\n";
        return 2;
    }
    std::string cp437_name;
    if (!pc::Utf8ToCp437(name, cp437_name) || cp437_name.size() > 20) {
        std::cerr << "build-font: the name must be UTF-8 of at most 20 characters\n";
        return 2;
    }
    std::vector<ConsoleFont> sources(files.size() - 1);
    for (size_t i = 0; i < sources.size(); ++i) {
        if (!LoadConsoleFont(files[i + 1], sources[i]))
            return 1;
        if (sources[i].BytesPerRow != 1 || sources[i].Height > 32
            || sources[i].Height != sources[0].Height) {
            std::cerr << "build-font: " << files[i + 1]
                      << " is wider than 8 pixels, higher than 32 or of another height\n";
            return 1;
        }
    }
    const int height = sources[0].Height;

    std::string out;
    out += '\xAA';
    out += '\x01';
    out += static_cast<char>(cp437_name.size());
    out += cp437_name;
    out.append(20 - cp437_name.size(), '\0');
    out += '\xFF'; // 256 glyphs
    out += '\0'; // from code 0
    out += static_cast<char>(8);
    out += '\0';
    out += static_cast<char>(height);
    out += '\0';
    out += static_cast<char>(height - 2);
    out.append(2, '\0');

    bool complete = true;
    for (int code = 0; code < 256; ++code) {
        const char32_t c = pc::Cp437Unicode[code];
        std::optional<std::vector<uint8_t>> glyph = OwnGlyphOf(c, height);
        for (size_t i = 0; i < sources.size() && !glyph; ++i)
            glyph = GlyphIn(sources[i], c);
        if (!glyph) {
            std::fprintf(stderr, "build-font: no glyph for code %02Xh (U+%04X)\n", code,
                static_cast<unsigned>(c));
            complete = false;
            continue;
        }
        out.append(glyph->begin(), glyph->end());
    }
    if (!complete)
        return 1;
    if (!rom_identifier.empty())
        out = RomSource(rom_identifier, out.substr(out.size() - 256 * height));

    std::ofstream file(files[0], std::ios::binary | std::ios::trunc);
    file.write(out.data(), static_cast<std::streamsize>(out.size()));
    if (!file) {
        std::cerr << "build-font: cannot write " << files[0] << "\n";
        return 1;
    }
    return 0;
}
