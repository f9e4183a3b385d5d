#include "platform/pc/window_renderer.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

using pc::PixelRect;
using pc::TextScreen;
using pc::WindowRenderer;

// A screen of 4 x 2 cells, 4 scan lines each, with a font of its own: 'A' has the row
// patterns 80h, 41h, 01h, FFh (the leftmost dot, the seventh and eighth, the full row);
// C4h (a line-drawing character) is 01h in every row, so the ninth dot repeats the eighth.
// Colour i is i * 16 in red, so a pixel tells its colour index.
struct Fixture {
    std::array<uint8_t, 4 * 2 * 2> Cells {};
    std::array<uint8_t, 256 * 32> Font {};
    TextScreen Screen;

    Fixture()
    {
        for (size_t i = 0; i < Cells.size(); i += 2) {
            Cells[i] = ' ';
            Cells[i + 1] = 0x17;
        }
        const uint8_t a[] = { 0x80, 0x41, 0x01, 0xFF };
        for (int y = 0; y < 4; ++y) {
            Font['A' * 32 + y] = a[y];
            Font[0xC4 * 32 + y] = 0x01;
            Font[0x41 * 32 + y] = a[y];
        }
        Screen.Columns = 4;
        Screen.Rows = 2;
        Screen.CharHeight = 4;
        Screen.Dots = 9;
        Screen.Cells = Cells.data();
        Screen.Font = Font.data();
        for (int i = 0; i < 16; ++i)
            Screen.Colours[i] = { static_cast<uint8_t>(i * 16), 0, 0 };
    }
    void Put(int column, int row, uint8_t character, uint8_t attribute)
    {
        Cells[(row * 4 + column) * 2] = character;
        Cells[(row * 4 + column) * 2 + 1] = attribute;
    }
};

struct Canvas {
    int Scale;
    std::vector<uint32_t> Pixels;
    pc::PixelTarget Target;
    explicit Canvas(const TextScreen& s, int scale = 1)
        : Scale(scale)
        , Pixels(static_cast<size_t>(WindowRenderer::PixelWidth(s, scale))
                  * WindowRenderer::PixelHeight(s, scale),
              0xDEAD)
        , Target { Pixels.data(), WindowRenderer::PixelWidth(s, scale),
            WindowRenderer::PixelWidth(s, scale), WindowRenderer::PixelHeight(s, scale) }
    {
    }
    // The colour index of a dot of a cell (the red channel / 16).
    int Dot(int column, int row, int x, int y) const
    {
        const int px = (column * 9 + x) * Scale, py = (row * 4 + y) * Scale;
        return static_cast<int>((Pixels[static_cast<size_t>(py) * Target.Pitch + px] >> 16) / 16);
    }
    // A cell's row of 9 dots as colour indices in hex digits.
    std::string Line(int column, int row, int y) const
    {
        std::string s;
        for (int x = 0; x < 9; ++x)
            s += "0123456789ABCDEF"[Dot(column, row, x, y)];
        return s;
    }
};

std::string Rects(const std::vector<PixelRect>& rects)
{
    std::string s;
    for (const auto& r : rects)
        s += std::to_string(r.X) + "," + std::to_string(r.Y) + " " + std::to_string(r.Width) + "x"
            + std::to_string(r.Height) + ";";
    return s;
}

TEST(WindowRenderer, CellsFromTheCharacterGenerator)
{
    Fixture f;
    f.Put(0, 0, 'A', 0x1E); // yellow on blue
    f.Put(1, 0, 0xC4, 0x1E); // a line-drawing character
    f.Put(2, 0, 0x41, 0x9E); // bit 7: a bright background
    f.Screen.LineGraphics = true;
    for (int scale : { 1, 2 }) {
        SCOPED_TRACE(scale);
        Canvas c(f.Screen, scale);
        WindowRenderer r;
        EXPECT_EQ(Rects(r.Render(f.Screen, scale, {}, c.Target)),
            "0," + std::to_string(0) + " " + std::to_string(36 * scale) + "x"
                + std::to_string(4 * scale) + ";0," + std::to_string(4 * scale) + " "
                + std::to_string(36 * scale) + "x" + std::to_string(4 * scale) + ";");
        EXPECT_EQ(c.Line(0, 0, 0), "E11111111");
        EXPECT_EQ(c.Line(0, 0, 1), "1E11111E1") << "the ninth dot stays background";
        EXPECT_EQ(c.Line(0, 0, 3), "EEEEEEEE1");
        EXPECT_EQ(c.Line(1, 0, 2), "1111111EE") << "C4h: the ninth dot repeats the eighth";
        EXPECT_EQ(c.Line(2, 0, 3), "EEEEEEEE9");
        EXPECT_EQ(c.Line(3, 1, 0), "111111111") << "a blank in 17h";
    }
    // Without line graphics, and with 8 dots, no ninth dot.
    f.Screen.LineGraphics = false;
    Canvas c(f.Screen);
    WindowRenderer r;
    r.Render(f.Screen, 1, {}, c.Target);
    EXPECT_EQ(c.Line(1, 0, 2), "1111111E1");
    f.Screen.Dots = 8;
    Canvas eight(f.Screen);
    r.Render(f.Screen, 1, {}, eight.Target);
    EXPECT_EQ(eight.Pixels.size(), 4u * 8 * 2 * 4);
    EXPECT_EQ((eight.Pixels[7] >> 16) / 16, 0x1u) << "the eighth dot of row 0 is off";
    EXPECT_EQ((eight.Pixels[0] >> 16) / 16, 0xEu);
}

TEST(WindowRenderer, OnlyWhatChangedIsDrawn)
{
    Fixture f;
    Canvas c(f.Screen);
    WindowRenderer r;
    r.Render(f.Screen, 1, {}, c.Target);
    EXPECT_EQ(Rects(r.Render(f.Screen, 1, {}, c.Target)), "") << "an unchanged frame draws nothing";
    f.Put(2, 1, 'A', 0x17);
    EXPECT_EQ(Rects(r.Render(f.Screen, 1, {}, c.Target)), "18,4 9x4;");
    f.Put(0, 0, 'A', 0x17);
    f.Put(1, 0, 'A', 0x17);
    f.Put(3, 0, 'A', 0x17);
    EXPECT_EQ(Rects(r.Render(f.Screen, 1, {}, c.Target)), "0,0 18x4;27,0 9x4;")
        << "a run is one rectangle";
    // The cursor: its new cell and, when it moves, its old one.
    f.Screen.CursorVisible = true;
    f.Screen.CursorColumn = 1;
    f.Screen.CursorRow = 1;
    f.Screen.CursorStart = 2;
    f.Screen.CursorEnd = 3;
    EXPECT_EQ(Rects(r.Render(f.Screen, 1, {}, c.Target)), "9,4 9x4;");
    EXPECT_EQ(c.Line(1, 1, 1), "111111111");
    EXPECT_EQ(c.Line(1, 1, 2), "777777777") << "the cursor's lines in the foreground";
    f.Screen.CursorColumn = 3;
    EXPECT_EQ(Rects(r.Render(f.Screen, 1, {}, c.Target)), "9,4 9x4;27,4 9x4;");
    EXPECT_EQ(c.Line(1, 1, 2), "111111111");
    // A colour of the DAC draws everything again.
    f.Screen.Colours[3] = { 1, 2, 3 };
    EXPECT_EQ(r.Render(f.Screen, 1, {}, c.Target).size(), 2u);
}

TEST(WindowRenderer, BlinkingCells)
{
    Fixture f;
    f.Put(0, 0, 'A', 0x9E); // blinking yellow on blue
    f.Put(1, 1, 'A', 0x1E);
    f.Screen.Blink = true;
    EXPECT_TRUE(WindowRenderer::AnyBlinking(f.Screen));
    Canvas c(f.Screen);
    WindowRenderer r;
    r.Render(f.Screen, 1, {}, c.Target);
    EXPECT_EQ(c.Line(0, 0, 3), "EEEEEEEE1") << "the background of bit 7 is the dark one";
    f.Screen.BlinkOn = false;
    EXPECT_EQ(Rects(r.Render(f.Screen, 1, {}, c.Target)), "0,0 9x4;") << "only the blinking cell";
    EXPECT_EQ(c.Line(0, 0, 3), "111111111");
    f.Screen.Blink = false;
    EXPECT_FALSE(WindowRenderer::AnyBlinking(f.Screen));
}

} // namespace
