/*
 * Checks mode setting, font files, palette files and the emulated VGA's ports by reading back the
 * state of a headless machine. Helpers build font, palette and resource files byte by byte in
 * strings; the tests put them on a temporary drive with WriteHost, hand the toolkit a file name or
 * a mode, and compare the video state with values worked out from the same patterns. The fixture
 * restarts the machine and resets the toolkit's screen and resource state before each test, since
 * both live outside the test object and would otherwise carry over.
 */
#include "platform/pc/bios_data.h"
#include "platform/pc/headless.h"
#include "platform/pc/video.h"
#include "toolkit/dos.h"
#include "toolkit/resources.h"
#include "toolkit/screen.h"
#include "toolkit/screen_mode.h"
#include "unit/temp_drive.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// A font file as build-font writes it (version 1) or an older version 0 file. Glyph g's row
// r of byte column c holds g + r + 16 * c, so every byte tells where it came from.
std::string MakeFont(uint8_t version, int height, int width = 8, int count = 256, uint8_t first = 0,
    std::string_view name = "Test")
{
    std::string f;
    f += '\xAA';
    f += static_cast<char>(version);
    f += static_cast<char>(name.size());
    f += name;
    // The name field is 20 bytes whatever the name's length. A longer name would wrap the unsigned
    // subtraction and make append throw.
    f.append(20 - name.size(), '\0');
    // Stored as count - 1 so that a full set of 256 fits in one byte as 255.
    f += static_cast<char>(count - 1);
    f += static_cast<char>(first);
    f += static_cast<char>(width);
    f += '\0';
    f += static_cast<char>(height);
    f += '\0';
    f += '\x33'; // the stored byte
    // The explicit length 2 keeps the zero byte, which a plain literal would lose. A version 0
    // file goes straight from the stored byte to the glyphs.
    if (version != 0)
        f += std::string("\x44\x00", 2);
    // Bytes per glyph row, rounded up: width 8 gives 7 / 8 + 1 = 1, width 12 gives 11 / 8 + 1 = 2.
    const int b = (width - 1) / 8 + 1;
    for (int g = 0; g < count; ++g) {
        // Sums past 255 wrap in the cast, so row 1 of glyph 255 holds 0. Expected() wraps the same
        // way.
        for (int r = 0; r < height; ++r) {
            for (int c = 0; c < b; ++c)
                f += static_cast<char>(g + r + 16 * c);
        }
    }
    return f;
}

void PutLe32(std::string& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// An executable that carries the two character sets, in the layout append-resources writes.
std::string ExecutableWithFonts(const std::string& font14, const std::string& font8)
{
    // The literal is split because E is a hex digit and would otherwise be read as part of the \x
    // escape.
    std::string file = "\x7F"
                       "ELF",
                entries;
    for (const auto& [name, data] :
        { std::pair { "FONT8X14.FNT", font14 }, { "FONT8X8.FNT", font8 } }) {
        std::string entry = "RES V1.1\x06";
        // The offset is taken before the data is appended, so it points at the entry's own data: 4
        // for the first font, 4 plus the first font's size for the second.
        PutLe32(entry, static_cast<uint32_t>(file.size()));
        PutLe32(entry, static_cast<uint32_t>(data.size()));
        entry += static_cast<char>(std::string_view(name).size());
        entry += name;
        // Entries have a fixed size of 48 bytes. A 12-character name uses 9 + 4 + 4 + 1 + 12 = 30
        // of them and zeros fill the rest.
        entry.resize(48, '\0');
        entries += entry;
        file += data;
    }
    // Taken before the entries go in, so it is the offset of the first entry; the trailer stores
    // it to lead a reader back there.
    const auto first = static_cast<uint32_t>(file.size());
    file += entries + "RES V1.1";
    PutLe32(file, first);
    // The number of entries, written by hand: it has to change together with the list of pairs
    // above.
    PutLe32(file, 2);
    return file;
}

class ScreenMode : public TempDrive {
protected:
    void SetUp() override
    {
        TempDrive::SetUp();
        pc::headless::Start();
        tk::ResetScreen();
        tk::ResetResources();
    }
    void TearDown() override
    {
        // The reverse order of SetUp: the resource state is dropped before the base class tears
        // down.
        tk::ResetResources();
        TempDrive::TearDown();
    }
    // Character memory gives each code 32 bytes whatever the glyph height, so 'A' starts at 65 *
    // 32 = 2080 and a 14-line glyph uses the first 14 bytes there.
    static std::vector<uint8_t> Glyph(int code, int height)
    {
        const auto& font = pc::Video().Font;
        return { font.begin() + code * 32, font.begin() + code * 32 + height };
    }
    // The rows MakeFont gives a glyph one byte wide. The argument is the glyph's index in the
    // file, which equals the character code only when the file starts at code 0.
    static std::vector<uint8_t> Expected(int code, int height)
    {
        std::vector<uint8_t> rows;
        for (int r = 0; r < height; ++r)
            rows.push_back(static_cast<uint8_t>(code + r));
        return rows;
    }
};

TEST_F(ScreenMode, EveryModeAndColumnCount)
{
    // What the VGA shows follows from its registers; the BIOS data area and the console
    // window say the same.
    struct Case {
        int Rows, Columns; // asked for
        int ShownRows, ShownColumns, CharHeight, ScanLines, Dots;
        uint16_t CursorShape;
    };
    // Rows are the scan lines divided by the character height, rounded down: 480 / 14 = 34 and 350
    // / 8 = 43. The 80-column modes use 9 dots a character, 720 across; the 94-column modes use 8,
    // 752 across.
    const Case cases[] = {
        { 25, 80, 25, 80, 16, 400, 9, 0x0C0D },
        { 30, 80, 30, 80, 16, 480, 9, 0x0C0D },
        { 34, 80, 34, 80, 14, 480, 9, 0x0C0D },
        { 43, 80, 43, 80, 8, 350, 9, 0x1112 },
        { 50, 80, 50, 80, 8, 400, 9, 0x1112 },
        { 60, 80, 60, 80, 8, 480, 9, 0x1112 },
        { 25, 94, 25, 94, 16, 400, 8, 0x0C0D },
        { 30, 94, 30, 94, 16, 480, 8, 0x0C0D },
        { 34, 94, 34, 94, 14, 480, 8, 0x0C0D },
        { 43, 94, 43, 94, 8, 350, 8, 0x1112 },
        { 50, 94, 50, 94, 8, 400, 8, 0x1112 },
        { 60, 94, 60, 94, 8, 480, 8, 0x1112 },
        { 40, 80, 25, 80, 16, 400, 9, 0x0C0D }, // not a mode: 25 rows
        { 50, 100, 50, 80, 8, 400, 9, 0x1112 }, // not a column count: 80
        { 0, 0, 25, 80, 16, 400, 9, 0x0C0D },
    };
    // The video state isn't reset between cases, so each one also checks the change from the mode
    // before it.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Rows << "x" << c.Columns);
        tk::SetScreenMode(c.Rows, c.Columns, 0);
        const auto& v = pc::Video();
        EXPECT_EQ(v.Columns, c.ShownColumns);
        EXPECT_EQ(v.Rows, c.ShownRows);
        EXPECT_EQ(v.CharHeight, c.CharHeight);
        EXPECT_EQ(v.ScanLines, c.ScanLines);
        EXPECT_EQ(v.DotsPerCharacter, c.Dots);
        EXPECT_EQ(pc::BiosWord(pc::BiosScreenColumns), c.ShownColumns);
        // The BIOS keeps the number of the last row, counted from 0, so 25 rows read as 24. The
        // console window below counts the same way.
        EXPECT_EQ(pc::BiosByte(pc::BiosScreenRows), c.ShownRows - 1);
        EXPECT_EQ(pc::BiosWord(pc::BiosCharHeight), c.CharHeight);
        EXPECT_EQ(pc::BiosWord(pc::BiosCursorShape), c.CursorShape);
        EXPECT_EQ(tk::Screen().ConsoleWindow.Bottom(), c.ShownRows - 1);
        EXPECT_EQ(tk::Screen().ConsoleWindow.Right(), c.ShownColumns - 1);
        EXPECT_EQ(tk::Screen().ScreenRows, c.ShownRows);
        EXPECT_EQ(pc::VideoMemorySize(), size_t(c.ShownRows) * c.ShownColumns * 2);
        // Writing is locked again and the display runs.
        EXPECT_EQ(v.Vga.Crtc[0x11] & 0x80, 0x80);
        // Both reset bits set means that the sequencer is running.
        EXPECT_EQ(v.Vga.Sequencer[0], 0x03);
        EXPECT_EQ(v.PaletteRegisters[0], 0) << "the panning bytes leave the palette alone";
        EXPECT_TRUE(pc::BlinkEnabled()) << "a mode set switches blinking on";
    }
}

TEST_F(ScreenMode, TheOwnFontOfTheModeComesFromTheResources)
{
    WriteHost("PROG", ExecutableWithFonts(MakeFont(1, 14), MakeFont(1, 8)));
    tk::InitResources("T:\\PROG");
    struct Case {
        int Rows, Height;
    };
    // The 25-row mode takes the 8x14 set too, so its font height is 14 here and not the 16 of the
    // ROM set.
    for (const auto& c : { Case { 34, 14 }, Case { 25, 14 }, Case { 43, 8 }, Case { 60, 8 } }) {
        SCOPED_TRACE(c.Rows);
        // The 34- and 25-row cases expect the same glyphs; without this reset the second could
        // pass on what the first one loaded.
        pc::ResetVideo();
        tk::SetScreenMode(c.Rows, 80, 1);
        EXPECT_EQ(pc::Video().FontHeight, c.Height);
        EXPECT_EQ(Glyph('A', c.Height), Expected('A', c.Height));
        EXPECT_EQ(Glyph(255, c.Height), Expected(255, c.Height));
    }
    EXPECT_EQ(tk::Resources().HighestSlot, -1) << "the font's slot is closed again";
}

TEST_F(ScreenMode, WithoutTheOwnFontTheRomSetOfTheModeStays)
{
    // The ROM sets are packed, height bytes per glyph, unlike the 32-byte cells that Glyph()
    // reads: 'A' in the 14-line set starts at 65 * 14 = 910.
    auto rom = [](int height) {
        std::vector<uint8_t> glyph(
            pc::RomFont(height) + 'A' * height, pc::RomFont(height) + 'A' * height + height);
        return glyph;
    };
    struct Case {
        int Rows, Height;
    };
    for (const auto& c : { Case { 25, 16 }, Case { 34, 14 }, Case { 43, 8 }, Case { 60, 8 } }) {
        SCOPED_TRACE(c.Rows);
        // Asked for, but neither resource nor file: the ROM set stays.
        tk::SetScreenMode(c.Rows, 80, 1);
        EXPECT_EQ(pc::Video().FontHeight, c.Height);
        EXPECT_EQ(Glyph('A', c.Height), rom(c.Height));
    }
    // Guards the comparisons around it: if the ROM glyph were blank, they would also pass on empty
    // character memory.
    EXPECT_NE(rom(14), std::vector<uint8_t>(14, 0));
    // Not asked for: nothing is loaded, though the file is there.
    WriteHost("FONT8X14.FNT", MakeFont(1, 14));
    tk::SetScreenMode(34, 80, 0);
    EXPECT_EQ(Glyph('A', 14), rom(14));
    // Of the values tried for the last argument, 1 loads the own font; 2 leaves the ROM set in
    // place just as 0 does.
    tk::SetScreenMode(34, 80, 2);
    EXPECT_EQ(Glyph('A', 14), rom(14));
    // A loose file stands in for the resource.
    tk::SetScreenMode(34, 80, 1);
    EXPECT_EQ(Glyph('x', 14), Expected('x', 14));
    // Back to the ROM set at the next mode set.
    tk::SetScreenMode(34, 80, 0);
    EXPECT_EQ(Glyph('A', 14), rom(14));
}

TEST_F(ScreenMode, ReadFontFileFillsTheRecord)
{
    WriteHost("V1.FNT", MakeFont(1, 14, 8, 256, 0, "EGA System (schmall)"));
    // 96 glyphs from code 32 end at 32 + 96 - 1 = 127. The name given for V1.FNT fills its 20-byte
    // field exactly, the longest case.
    WriteHost("V0.FNT", MakeFont(0, 10, 12, 96, 32, "Alt"));
    tk::FontRecord v1;
    ASSERT_EQ(tk::ReadFontFile("V1.FNT", v1), tk::FontRead);
    EXPECT_EQ(v1.Name.View(), "EGA System (schmall)");
    EXPECT_EQ(v1.Height, 14);
    EXPECT_EQ(v1.First, 0);
    EXPECT_EQ(v1.Last, 255);
    EXPECT_EQ(v1.Stored1, 0x33);
    EXPECT_EQ(v1.Stored2, 0x44);
    // 256 glyphs of 14 rows, one byte each. Row 3 of glyph 65 is then at 65 * 14 + 3 = 913.
    EXPECT_EQ(v1.AllocatedSize, 3584u);
    EXPECT_EQ(v1.OwnGlyphs[65 * 14 + 3], 65 + 3);

    tk::FontRecord v0;
    ASSERT_EQ(tk::ReadFontFile("V0.FNT", v0), tk::FontRead);
    EXPECT_EQ(v0.First, 32);
    EXPECT_EQ(v0.Last, 127);
    EXPECT_EQ(v0.BytesPerRow, 2) << "12 pixels take two bytes a row";
    EXPECT_EQ(v0.Stored1, 8) << "version 0 keeps height - 2, not the byte of the file";
    EXPECT_EQ(v0.Stored2, 0);
    // The 28-byte header: the first glyph starts right after it.
    EXPECT_EQ(v0.OwnGlyphs[0], 0);
    // The two bytes of a row lie side by side: row 0 of the first glyph is 0, 16, and row 1 starts
    // at index 2 with 1.
    EXPECT_EQ(v0.OwnGlyphs[1], 16);
    EXPECT_EQ(v0.OwnGlyphs[2], 1);

    // A buffer of the caller's own is used when it holds the glyphs.
    std::vector<uint8_t> room(96 * 10 * 2);
    tk::FontRecord mine;
    // The record only refers to the vector's memory, so room has to outlive it. Its 1920 bytes are
    // exactly what 96 glyphs of 10 rows and 2 bytes need.
    mine.Glyphs = room;
    ASSERT_EQ(tk::ReadFontFile("V0.FNT", mine), tk::FontRead);
    EXPECT_EQ(mine.AllocatedSize, 0u);
    EXPECT_TRUE(mine.OwnGlyphs.empty());
    EXPECT_EQ(room[2], 1);
    tk::FontRecord small;
    // 100 bytes can't hold the 1920, and the result is an error instead of a buffer allocated by
    // the reader.
    small.Glyphs = std::span(room).first(100);
    EXPECT_EQ(tk::ReadFontFile("V0.FNT", small), tk::FontNoMemory);
}

TEST_F(ScreenMode, ABadFontChangesNoCharacterSet)
{
    const std::string good = MakeFont(1, 14);
    struct Case {
        const char* What;
        std::string File;
        int Result;
    };
    // Each file breaks one rule. The truncated glyph data lacks a single byte, and 33 rows are one
    // more than the 32 bytes that character memory has for a code.
    const Case cases[] = {
        { "first byte not AAh", "\xAB" + good.substr(1), tk::FontNotAFontFile },
        { "ends inside the header", good.substr(0, 20), tk::FontNotAFontFile },
        { "ends inside the glyphs", good.substr(0, good.size() - 1), tk::FontNotAFontFile },
        { "height 0", MakeFont(1, 0), tk::FontNotAFontFile },
        { "higher than a cell of the generator", MakeFont(1, 33, 8, 2), tk::FontNotAFontFile },
        { "empty file", "", tk::FontNotAFontFile },
    };
    pc::ResetVideo();
    // This must be a copy: a reference would compare the character memory with itself.
    const auto before = pc::Video().Font;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        WriteHost("BAD.FNT", c.File);
        EXPECT_EQ(tk::LoadFont("BAD.FNT", 0), c.Result);
        EXPECT_EQ(pc::Video().Font, before);
        EXPECT_EQ(tk::Resources().HighestSlot, -1);
    }
    // A missing file has a result of its own, apart from that of a malformed one.
    EXPECT_EQ(tk::LoadFont("NONE.FNT", 0), tk::FontCannotOpen);
}

// 20 glyphs from code 250 would reach code 269. Code 255 gets the file's glyph 5, and glyphs 6 to
// 19 have no code left; if codes wrapped, glyph 6 would show up at code 0.
TEST_F(ScreenMode, GlyphsPastCode255AreDropped)
{
    WriteHost("HIGH.FNT", MakeFont(1, 8, 8, 20, 250));
    pc::ResetVideo();
    ASSERT_EQ(tk::LoadFont("HIGH.FNT", 0), tk::FontRead);
    EXPECT_EQ(Glyph(255, 8), Expected(5, 8));
    EXPECT_EQ(Glyph(0, 8), std::vector<uint8_t>(8, 0)) << "nothing wrapped round to code 0";
}

// The count in the header and the number of entries written are separate arguments, so a file can
// claim more than it holds. The header takes 2 + 8 + 2 + 2 = 14 bytes.
std::string Palette(std::string_view magic, std::string_view signature, uint16_t n, int entries)
{
    std::string p(magic);
    p += signature;
    p += std::string(2, '\0'); // not used
    // Low byte first: 300 is written as 2Ch, 01h.
    p += static_cast<char>(n & 0xFF);
    p += static_cast<char>(n >> 8);
    for (int i = 0; i < entries; ++i)
        p += std::string { static_cast<char>(i), static_cast<char>(2 * i), static_cast<char>(3 * i),
            0 };
    return p;
}

TEST_F(ScreenMode, PaletteFiles)
{
    using namespace std::string_literals;
    struct Case {
        const char* What;
        std::string File;
        bool Accepted;
        uint16_t Count;
    };
    // One of the two marks is enough. A refused file leaves the count at its preset 99, and 300
    // entries are cut to the 1024 / 4 = 256 that fit. The s suffix keeps the two zero bytes, which
    // would otherwise make an empty view.
    const Case cases[] = {
        { "both marks", Palette("\xBB\x08", "RGB-TAB ", 16, 16), true, 16 },
        { "the magic word, another signature", Palette("\xBB\x08", "RGB-TAB2", 3, 3), true, 3 },
        { "the signature, another word", Palette("\x00\x00"s, "RGB-TAB ", 2, 2), true, 2 },
        { "neither", Palette("\xBC\x08", "rgb-tab ", 16, 16), false, 99 },
        { "shorter than the header", "\xBB\x08RGB-TAB", false, 99 },
        { "more entries than the buffer holds", Palette("\xBB\x08", "RGB-TAB ", 300, 300), true,
            256 },
        { "fewer entries than it says", Palette("\xBB\x08", "RGB-TAB ", 16, 5), true, 5 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        WriteHost("KARU.PAL", c.File);
        // Eight bytes more than the span passed on, so a write past its end lands in the vector
        // and can be seen.
        std::vector<uint8_t> buffer(1024 + 8, 0xEE);
        uint16_t count = 99;
        EXPECT_EQ(tk::ReadPalette("KARU.PAL", count, std::span(buffer).first(1024)), c.Accepted);
        EXPECT_EQ(tk::DosFailed(), !c.Accepted);
        EXPECT_EQ(count, c.Count);
        EXPECT_EQ(buffer[1024], 0xEE) << "nothing is written past the buffer";
        // Entry 2 exists only from three entries on. Its green is byte 4 * 2 + 1 = 9 and holds 2 *
        // 2 = 4.
        if (c.Accepted && c.Count > 2) {
            EXPECT_EQ(buffer[4 * 2 + 1], 4) << "the green of entry 2";
        }
    }
    uint16_t count = 7;
    EXPECT_FALSE(tk::ReadPalette("NONE.PAL", count, {}));
    EXPECT_TRUE(tk::DosFailed());
    EXPECT_EQ(count, 7);
}

TEST_F(ScreenMode, TheDacAndThePaletteRegisters)
{
    pc::ResetVideo();
    // Four bytes an entry: red, green, blue and one that fills up, as in the palette files.
    const std::vector<uint8_t> entries = { 1, 2, 3, 0, 4, 5, 6, 0, 63, 62, 61, 0 };
    tk::SetDacRange(0, 2, entries);
    EXPECT_EQ(pc::GetDacRegister(1).Green, 5);
    EXPECT_EQ(pc::GetDacRegister(2).Blue, 61);

    const auto third = pc::GetDacRegister(3);
    tk::SetDacRange(7, 3, entries); // last below first: the first register all the same
    EXPECT_EQ(pc::GetDacRegister(7).Red, 1);
    EXPECT_EQ(pc::GetDacRegister(3).Red, third.Red);
    const auto thirteenth = pc::GetDacRegister(13);
    tk::SetDacRange(10, 15, entries); // three entries given: 10 to 12
    EXPECT_EQ(pc::GetDacRegister(12).Red, 63);
    EXPECT_EQ(pc::GetDacRegister(13).Red, thirteenth.Red);

    std::array<uint8_t, 17> scrambled {};
    // The 9 goes into the border register as well, so IdentityPalette has to rewrite all 17 values
    // to pass.
    scrambled.fill(9);
    pc::SetPaletteRegisters(scrambled);
    tk::IdentityPalette();
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(pc::Video().PaletteRegisters[i], i);
    EXPECT_EQ(pc::Video().PaletteRegisters[16], 0) << "the border";

    // What the display shows: attribute colour 1 through register 1 to DAC entry 1.
    EXPECT_EQ(pc::AttributeColour(1), (pc::Rgb { 16, 20, 24 })) << "v * 255 / 63 rounded";
}

TEST_F(ScreenMode, TheVgaPortsGuardWhatTheyShould)
{
    pc::ResetVideo();
    auto crtc = [](uint8_t index, uint8_t value) {
        pc::OutPort(0x3D4, index);
        pc::OutPort(0x3D5, value);
    };
    // After a mode set registers 0-7 are write-protected: a 94-column write does nothing.
    crtc(0x01, 0x5D);
    EXPECT_EQ(pc::Video().Columns, 80);
    // Clears bit 7 of register 11h, the write protection, and keeps its other bits. Register 1
    // holds the columns less one, so 5Dh = 93 means 94.
    crtc(0x11, pc::Video().Vga.Crtc[0x11] & 0x7F);
    crtc(0x01, 0x5D);
    EXPECT_EQ(pc::Video().Columns, 94);
    // While the sequencer is held in reset the display keeps its geometry.
    pc::OutPort(0x3C4, 0x00);
    // Clearing bit 1 puts the sequencer into reset.
    pc::OutPort(0x3C5, 0x01);
    // The low five bits hold the character height less one: 7 means 8 lines, which gives 400 / 8 =
    // 50 rows once the reset ends.
    crtc(0x09, 0x47); // 8 scan lines
    EXPECT_EQ(pc::Video().Rows, 25);
    // The sequencer's index is still 0, since the CRTC writes between went to other ports.
    pc::OutPort(0x3C5, 0x03);
    EXPECT_EQ(pc::Video().Rows, 50);

    // The attribute controller: index, then data; a status read starts at the index again.
    pc::InPort(0x3DA);
    // Bit 5 of the index is clear, which turns the display off and opens the palette registers to
    // writing.
    pc::OutPort(0x3C0, 0x05); // palette register 5, the display off
    pc::InPort(0x3DA);
    // Without the status read before it, this 3 would be taken as data and end up in register 5.
    pc::OutPort(0x3C0, 0x03); // an index again, not data for register 5
    pc::OutPort(0x3C0, 0x3F);
    EXPECT_EQ(pc::Video().PaletteRegisters[3], 0x3F);
    EXPECT_EQ(pc::Video().PaletteRegisters[5], 0x05);
    // Index 4 with bit 5 set. No status read is needed here, because the data write before it left
    // the port waiting for an index.
    pc::OutPort(0x3C0, 0x24); // register 4 with the display on: it cannot be written
    pc::OutPort(0x3C0, 0x11);
    EXPECT_EQ(pc::Video().PaletteRegisters[4], 0x04);

    // The DAC reads back what was written, entry after entry.
    pc::OutPort(0x3C8, 0x10);
    // Three writes fill an entry and the index moves on by itself: 10h gets 1, 2, 3 and 11h gets
    // 4, 5, 6.
    for (uint8_t v : { 1, 2, 3, 4, 5, 6 })
        pc::OutPort(0x3C9, v);
    pc::OutPort(0x3C7, 0x11);
    EXPECT_EQ(pc::InPort(0x3C9), 4);
    EXPECT_EQ(pc::InPort(0x3C9), 5);
    EXPECT_EQ(pc::InPort(0x3C9), 6);
    EXPECT_EQ(pc::GetDacRegister(0x10).Blue, 3);

    // A mode set returns the DAC and the palette registers to the VGA's defaults.
    pc::SetVideoMode(0x03);
    EXPECT_EQ(pc::GetDacRegister(0x10).Blue, 0);
    EXPECT_EQ(pc::Video().PaletteRegisters[3], 0x03);
    EXPECT_EQ(pc::AttributeColour(6), (pc::Rgb { 0xAA, 0x55, 0x00 })) << "brown";
}

} // namespace
