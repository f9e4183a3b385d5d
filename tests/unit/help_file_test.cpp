// Help files through the compiler, the reader and the decompiler: every field and every
// markup form arrives as written, the decompiled source compiles to the same bytes, the
// compiler refuses what the format cannot hold, and damaged or hostile files are refused or
// read only as far as they go.

#include "unit/help_fixture.h"

#include <gtest/gtest.h>

namespace help_test {
namespace {

    const std::string AllMarkup = ".title Testhilfe\n"
                                  ".textname Text zum Test\n"
                                  ".indextitle Stichw\xC3\xB6rter\n"
                                  ".index 2 Zweites Thema\n"
                                  ".index 1 Erstes Thema\n"
                                  ".topic 1 Erstes\n"
                                  "Siehe #IDX(2,das zweite Thema) und ##IDX(3,ein Fenster).\n"
                                  "\tTab #REP(196,10) #REP(\"ab\",3) ~14~gelb~ ~$4F~rot~ ~~\n"
                                  "#PAGE 5\n"
                                  "..mit Punkt\n"
                                  "\n"
                                  "Umlaute \xC3\xA4\xC3\xB6\xC3\xBC \xE2\x86\x91\n"
                                  ".\n"
                                  "\n"
                                  ".topic 2 Zweites\n"
                                  "Zwei\n"
                                  ".topic 3 width=20 Fenster\n"
                                  "Drei\n";

    // The source is UTF-8 while the file holds one byte per character in the PC character set: the
    // two bytes C3 B6 of "ö" come back as 94h, and the arrow's three bytes as 18h.
    TEST_F(HelpTest, CompiledFileReadsBackAsWritten)
    {
        CompileAndOpen(AllMarkup);
        const hv::HelpFile& file = hv::CurrentHelpFile();
        EXPECT_EQ(file.Title.View(), "Testhilfe");
        EXPECT_EQ(file.TextName.View(), "Text zum Test");
        EXPECT_EQ(file.IndexTitle.View(), "Stichw\x94rter");
        EXPECT_EQ(file.StartTopic, 1);
        EXPECT_EQ(file.TopicCount, 3);
        ASSERT_TRUE(file.HasIndex);
        // The index keeps the order of the ".index" lines, 2 before 1, and is not sorted by topic
        // number.
        EXPECT_EQ(file.IndexTopics, (std::vector<uint8_t> { 2, 1 }));
        EXPECT_EQ(tk::FirstItem(file.IndexList)->Text.View(), "Zweites Thema");

        hv::TopicRecord record;
        ASSERT_TRUE(hv::FindTopic(1, record));
        EXPECT_EQ(record.Title.View(), "Erstes");
        const auto lines = hv::ReadTopicLines(record);
        // Markup stays in the stored lines and is worked only when a page is rendered. Just the
        // leading dots are resolved: "..mit Punkt" loses one dot, because a single dot would start
        // a directive.
        const std::vector<std::string> expected = {
            "Siehe #IDX(2,das zweite Thema) und ##IDX(3,ein Fenster).",
            "\tTab #REP(196,10) #REP(\"ab\",3) ~14~gelb~ ~$4F~rot~ ~~", "#PAGE 5", ".mit Punkt", "",
            "Umlaute \x84\x94\x81 \x18",
            "", // kept by "."; the empty line after it is dropped
        };
        // The sizes must agree before the loop, which indexes expected by the position in lines.
        ASSERT_EQ(lines.size(), expected.size());
        for (size_t i = 0; i < lines.size(); ++i)
            EXPECT_EQ(lines[i].View(), expected[i]) << i;
        // "Drei" is four characters long, so 20 shows that "width=" wins over the measured width.
        // Topic 2 gives no width and gets the 4 of "Zwei".
        ASSERT_TRUE(hv::FindTopic(3, record));
        EXPECT_EQ(record.Width, 20);
        ASSERT_TRUE(hv::FindTopic(2, record));
        EXPECT_EQ(record.Width, 4); // the longest line
        EXPECT_FALSE(hv::FindTopic(4, record));
        EXPECT_FALSE(hv::FindTopic(-1, record));
    }

    TEST_F(HelpTest, StoredTextsAreScrambledAndTitlesPlain)
    {
        // The help title has to be unreadable in the bytes just as the lines are; it is the
        // topic's title, "Klar", that stays readable.
        const std::string bytes = Compile("T", ".title Testhilfe\n.topic 7 Klar\nGeheim\n");
        EXPECT_EQ(bytes.find("Testhilfe"), std::string::npos);
        EXPECT_EQ(bytes.find("Geheim"), std::string::npos);
        EXPECT_NE(bytes.find("Klar"), std::string::npos);
        std::string text = "Geheim";
        // Unscramble is its own inverse: the first call turns plain text into the stored form, the
        // second brings it back, with the length unchanged. The compiler and the reader can
        // therefore share one routine.
        hv::Unscramble(text.data(), text.size());
        EXPECT_NE(text, "Geheim");
        hv::Unscramble(text.data(), text.size());
        EXPECT_EQ(text, "Geheim");
        // The product has to stay within a signed 16-bit integer. A multiplier of 128 gives 32640
        // and passes; 129 gives 32895 and stops the build.
        static_assert(hv::ScrambleMultiplier * 255 < 32768);
    }

    TEST_F(HelpTest, DecompiledSourceCompilesToTheSameBytes)
    {
        const std::string bytes = Compile("T", AllMarkup);
        helpc::HelpSource source;
        std::string error;
        ASSERT_TRUE(helpc::DecompileHelp(bytes, source, error)) << error;
        const std::string text = helpc::WriteSource(source);
        helpc::HelpSource again;
        std::string rebuilt;
        ASSERT_TRUE(helpc::ParseSource(text, again, error)) << error;
        ASSERT_TRUE(helpc::CompileHelp(again, rebuilt, error)) << error;
        EXPECT_EQ(rebuilt, bytes) << text;
    }

    TEST_F(HelpTest, CompilerRefusesWhatTheFormatCannotHold)
    {
        // The size cases sit just past a limit: 256 no longer fits the single byte of an index
        // entry, and 65536 no longer fits 16 bits.
        const struct {
            const char* why;
            std::string source;
        } cases[] = {
            { "no topic", ".title Leer\n" },
            { "text before the first topic", "Text\n.topic 1 A\n" },
            { "two topics with one number", ".topic 1 A\n.topic 1 B\n" },
            { "a title of 41 characters", ".topic 1 " + std::string(41, 'x') + "\n" },
            { "a help title of 51", ".title " + std::string(51, 'x') + "\n.topic 1 A\n" },
            { "a line of 256 characters", ".topic 1 A\n" + std::string(256, 'x') + "\n" },
            { "an index entry beyond 255", ".index 256 X\n.topic 1 A\n" },
            { "an index entry to no topic", ".index 2 X\n.topic 1 A\n" },
            { "a reference to no topic", ".topic 1 A\n#IDX(9,weg)\n" },
            { "a topic number beyond 65535", ".topic 65536 A\n" },
            { "an unknown directive", ".topic 1 A\n.foo\n" },
        };
        for (const auto& c : cases) {
            helpc::HelpSource source;
            std::string bytes, error;
            // Either step may refuse a source, and the test does not fix which. CompileHelp runs
            // only after a successful parse, so the error text comes from the step that failed.
            const bool ok = helpc::ParseSource(c.source, source, error)
                && helpc::CompileHelp(source, bytes, error);
            EXPECT_FALSE(ok) << c.why;
            EXPECT_FALSE(error.empty()) << c.why;
        }
    }

    // A valid file of one topic, for the damage cases below.
    std::string Damaged(std::string bytes, size_t at, std::string_view with)
    {
        // Overwriting in place keeps the file's length, so everything behind the patch stays at
        // its offset. The copy is taken by value and leaves the good file intact for the next
        // case. A view made from a literal ends at its first zero byte, which is why the zero
        // topic count is passed as a std::string of two.
        bytes.replace(at, with.size(), with);
        return bytes;
    }

    TEST_F(HelpTest, DamagedFilesAreRefusedOrReadAsFarAsTheyGo)
    {
        const std::string good = Compile("G", ".index 1 Eins\n.topic 1 Eins\nA\nB\nC\n");
        // With a single topic the directory is one record long, so the lines begin right behind
        // it. Three bytes further on the first line is complete and the second is not, hence the
        // one line expected of the cut file.
        const size_t lines_at = hv::HeaderSize + hv::TopicRecordSize; // the topic's lines
        // The line count is checked only for files that open, so refused files carry 0. Damage
        // that leaves the lines alone still expects all 3; the oversized line count gives 3 + 2 =
        // 5.
        const struct {
            const char* why;
            std::string bytes;
            int open; // what OpenHelpFile gives
            int lines; // what the topic then has
        } cases[] = {
            { "empty", "", hv::OpenNotAHelpFile, 0 },
            { "signature with CR before LF", Damaged(good, 8, "\x0D\x0A"), hv::OpenNotAHelpFile,
                0 },
            { "no topics", Damaged(good, hv::OffsetTopicCount, std::string(2, '\0')),
                hv::OpenNotAHelpFile, 0 },
            { "header only", good.substr(0, hv::HeaderSize), hv::OpenNotAHelpFile, 0 },
            { "cut inside the lines", good.substr(0, lines_at + 3), hv::OpenOk, 1 },
            { "line offset beyond the end",
                Damaged(good, hv::HeaderSize + hv::RecordOffset, "\xFF\xFF\xFF\x7F"), hv::OpenOk,
                0 },
            // The index behind the lines reads as two more lines, then the file ends.
            { "line count beyond the data",
                Damaged(good, hv::HeaderSize + hv::RecordLines, "\xFF\xFF"), hv::OpenOk, 5 },
            { "title length beyond its field", Damaged(good, hv::OffsetHelpTitle, "\xFF"),
                hv::OpenOk, 3 },
            { "topic count beyond the directory", Damaged(good, hv::OffsetTopicCount, "\xFF\xFF"),
                hv::OpenOk, 3 },
            { "index count beyond the file", Damaged(good, hv::OffsetIndexCount, "\xFF\xFF"),
                hv::OpenOk, 3 },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.why);
            Write("D.HLP", c.bytes);
            // The name is given without its extension, and D.HLP is found. A wrong result ends the
            // whole test here, so the later cases are then not run.
            ASSERT_EQ(hv::OpenHelpFile("V:\\D"), c.open);
            if (c.open != hv::OpenOk)
                continue;
            hv::TopicRecord record;
            ASSERT_TRUE(hv::FindTopic(1, record));
            EXPECT_EQ(hv::ReadTopicLines(record).size(), static_cast<size_t>(c.lines));
            // These two bounds are for the patched length and count: a title length of 255 is cut
            // to the field's capacity, and an index count of 65535 yields no more than the one
            // entry the file has.
            EXPECT_LE(hv::CurrentHelpFile().Title.Length(), hv::HelpTitleCapacity);
            EXPECT_LE(hv::CurrentHelpFile().IndexTopics.size(), 1u);
            // A failed open leaves the previous file current, so each file is closed before the
            // next case.
            hv::CloseHelpFile();
        }
    }

    TEST_F(HelpTest, FailedOpenKeepsTheFileShown)
    {
        CompileAndOpen(".title Alt\n.topic 1 A\nA\n");
        // The first eight characters match a real signature, yet the file is still refused.
        Write("KAPUTT.HLP", "HELPFILE kaputt");
        EXPECT_EQ(hv::OpenHelpFile("V:\\KAPUTT"), hv::OpenNotAHelpFile);
        EXPECT_LT(hv::OpenHelpFile("V:\\FEHLT"), 0);
        // The title alone could survive while the data behind it was replaced, so a topic is
        // looked up as well.
        EXPECT_EQ(hv::CurrentHelpFile().Title.View(), "Alt");
        hv::TopicRecord record;
        EXPECT_TRUE(hv::FindTopic(1, record));
    }

    TEST_F(HelpTest, EmptyTitlesTakeTheirDefaults)
    {
        CompileAndOpen(".index 1 X\n.topic 1 A\nA\n");
        EXPECT_EQ(hv::CurrentHelpFile().Title.View(), "V:\\T.HLP");
        EXPECT_EQ(hv::CurrentHelpFile().IndexTitle.View(), "Hilfeindex");
    }

} // namespace
} // namespace help_test
