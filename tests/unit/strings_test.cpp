/*
 * Runs tables of inputs and expected results through the string helpers: case, trimming, filling,
 * number formatting, searching and path splitting. Positions count from 1, with 0 for nothing
 * found, and results that don't fit are cut to the capacity of the destination.
 */
#include "platform/cp437.h"
#include "toolkit/strings.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

TEST(Strings, UpperCharFollowsTheProgramsRule)
{
    struct Case {
        uint8_t In;
        uint8_t Out;
    };
    // The letters lose bit 20h: 61h becomes 41h, and by the same step 60h becomes 40h. The umlauts
    // don't follow that pattern and need pairs of their own.
    static constexpr Case cases[] = {
        { 'a', 'A' }, { 'z', 'Z' }, { 'A', 'A' }, { '`', '@' }, // 60h is in the ANDed range
        { '{', '{' }, // 7Bh is above it
        { '[', '[' }, { '5', '5' }, { 0x84, 0x8E }, // ä
        { 0x94, 0x99 }, // ö
        { 0x81, 0x9A }, // ü
        { 0xE1, 0xE1 }, // ß stays
        { 0x82, 0x82 }, // é stays
        { 0x8E, 0x8E }, // Ä
    };
    // Both sides are compared as unsigned bytes, because a char of 80h or more may be negative.
    for (const auto& c : cases)
        EXPECT_EQ(static_cast<uint8_t>(tk::UpperChar(static_cast<char>(c.In))), c.Out) << int(c.In);
}

TEST(Strings, UpperCopyCutsToTheDestination)
{
    EXPECT_EQ(tk::UpperCopy("Größe`x"_cp437), "GRÖßE@X"_cp437);
    // Room for three characters: the other form of UpperCopy fills a given string and must stop
    // there.
    pc::ShortString<3> short_text;
    tk::UpperCopy(short_text, "abcdef");
    EXPECT_EQ(short_text, "ABC");
}

TEST(Strings, TrimRemovesBlanksAndTabsAtBothEnds)
{
    struct Case {
        const char* In;
        const char* Out;
    };
    static constexpr Case cases[] = {
        { " \t \t ", "" }, { "", "" }, { "\t a b \t", "a b" }, { "x", "x" },
        { "x\n ", "x\n" }, // only blanks and tabs
    };
    for (const auto& c : cases) {
        pc::String255 s = c.In;
        tk::Trim(s);
        EXPECT_EQ(s, c.Out) << '"' << c.In << '"';
    }
}

TEST(Strings, FillStringGivesNCopies)
{
    // The old content shows that filling replaces the text and does not append to it.
    pc::String255 s = "old";
    tk::FillString(s, '-', 5);
    EXPECT_EQ(s, "-----");
    tk::FillString(s, '-', 0);
    EXPECT_EQ(s, "");
    tk::FillString(s, 'x', 300);
    EXPECT_EQ(s.Length(), 255u);
    pc::ShortString<3> small;
    tk::FillString(small, '=', 8);
    EXPECT_EQ(small, "===");
}

TEST(Strings, NumbersAreRightAligned)
{
    struct Case {
        int32_t Value;
        int Width;
        const char* Text;
    };
    // The width is a minimum: -5 in 4 columns gets two blanks, and a width of zero or less adds
    // none. INT32_MIN has no positive counterpart in 32 bits, so plain negation would overflow.
    static constexpr Case cases[] = {
        { -5, 4, "  -5" },
        { 123, 2, "123" }, // never cut to the width
        { 0, 0, "0" },
        { INT32_MIN, 0, "-2147483648" },
        { 42, -3, "42" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(tk::IntToStr(c.Value, c.Width), c.Text) << c.Value << " width " << c.Width;

    struct RealCase {
        double Value;
        int Width, Decimals;
        const char* Text;
    };
    // 2.25 and 2.5 are stored exactly and are true ties; rounding to even would give -2.2 and 2. A
    // negative value that rounds to zero loses its minus sign.
    static constexpr RealCase real_cases[] = {
        { 3.14159, 8, 2, "    3.14" },
        { -2.25, 0, 1, "-2.3" }, // a tie rounds away from zero
        { 2.5, 0, 0, "3" },
        { 1.005, 0, 2, "1.00" }, // 1.005 is stored a little below
        { 9.996, 6, 2, " 10.00" },
        { 7, 3, 0, "  7" },
        { -0.001, 0, 2, "0.00" },
    };
    for (const auto& c : real_cases)
        EXPECT_EQ(tk::RealToStr(c.Value, c.Width, c.Decimals), c.Text) << c.Value;
    // In full this would be 301 digits, a point and two decimals, 304 characters.
    EXPECT_EQ(tk::RealToStr(1e300, 0, 2).Length(), 127u); // cut like any text of 127
}

TEST(Strings, ZeroTerminatedTexts)
{
    // The literal goes on behind its inner zero byte, where counting must stop.
    EXPECT_EQ(tk::CStrLen("abc\0def"), 3u);
    EXPECT_EQ(tk::CStrLen(""), 0u);
    pc::String255 s;
    tk::CStrToString(s, "hello");
    EXPECT_EQ(s, "hello");
    const std::string long_text(300, 'q');
    tk::CStrToString(s, long_text.c_str());
    EXPECT_EQ(s.Length(), 255u);
}

TEST(Strings, CharPosTriesOnlyTheFirstOccurrence)
{
    struct Case {
        const char* Pattern;
        const char* Text;
        int Position;
    };
    // In "abxbc" the first "b" is at 2 and is followed by "x": "bx" matches there, while "bc"
    // fails at once. An empty pattern is never found.
    static constexpr Case cases[] = {
        { "|", "~Ja|~Nein|", 4 }, { "|", "keiner", 0 }, { "", "abc", 0 }, { "|", "", 0 },
        { "bx", "abxbc", 2 }, { "bc", "abxbc", 0 }, // the "b" at 4 is not tried
    };
    for (const auto& c : cases)
        EXPECT_EQ(tk::CharPos(c.Pattern, c.Text), c.Position) << c.Pattern << " in " << c.Text;
}

TEST(Strings, SplitPathKeepsTheColonWithTheDirectory)
{
    struct Case {
        const char* Path;
        const char* Directory;
        const char* Name;
    };
    // The backslash between directory and name belongs to neither. A file in the root therefore
    // gives the same empty directory as a bare file name.
    static constexpr Case cases[] = {
        { "HILFE.HLP", "", "HILFE.HLP" },
        { "C:HILFE.HLP", "C:", "HILFE.HLP" },
        { "C:\\KARU\\HILFE.HLP", "C:\\KARU", "HILFE.HLP" },
        { "\\HILFE.HLP", "", "HILFE.HLP" },
        { "C:\\", "C:", "" },
    };
    for (const auto& c : cases) {
        // Both start with old text, so a part that should come out empty must really be cleared.
        pc::PathString directory = "stale", name = "stale";
        tk::SplitPath(c.Path, directory, name);
        EXPECT_EQ(directory, c.Directory) << c.Path;
        EXPECT_EQ(name, c.Name) << c.Path;
    }
}

TEST(Strings, FindAnyOfLooksAfterTheStartPosition)
{
    struct Case {
        int Start;
        const char* Text;
        const char* Chars;
        int Position;
    };
    // The search begins behind Start, but the result counts from the beginning of the text.
    // Passing the last result back in finds the next match: 0 gives 2, 2 gives 4, 4 gives 0. In
    // the last two rows "z" is the 14th character of the set and then the 13th.
    static constexpr Case cases[] = {
        { 0, "a.b\\c", ".\\", 2 },
        { 2, "a.b\\c", ".\\", 4 },
        { 4, "a.b\\c", ".\\", 0 },
        { 0, "xyz", "abcdefghijklmz", 0 }, // only the first 13 characters count
        { 0, "xyz", "abcdefghijklz", 3 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(tk::FindAnyOf(c.Start, c.Text, c.Chars), c.Position)
            << c.Start << " " << c.Text << " " << c.Chars;
}

} // namespace
