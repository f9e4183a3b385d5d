// The page display: every markup form rendered into the page window with its colours and
// references, page breaks, and the page loop driven by keys and clicks: paging, references
// with Tab, Up, Down and Enter, pop-up topics, the index and the history.

#include "platform/pc/headless.h"
#include "platform/pc/keyboard.h"
#include "unit/help_fixture.h"

#include <gtest/gtest.h>

namespace help_test {
namespace {

    using hv::PageRef;

    struct Rendered {
        std::string Text; // interior row 1, blanks at the end removed
        std::vector<uint8_t> Attrs;
        std::vector<PageRef> Refs;
        std::string Plain;
    };

    // One line rendered at row 1 of a page window over the whole screen, text in 70h.
    Rendered Render(std::string_view line, int offset = 0)
    {
        tk::ResetWindows();
        tk::InitWindows();
        auto& pages = hv::HelpPages();
        pages.Refs.clear();
        pages.ColourStack.clear();
        pages.Colour = pages.TextAttr;
        pages.HorizontalOffset = offset;
        const int window = tk::OpenWindow(1, 1, 80, 25, tk::FrameBlank, 0x77, 0x70);
        Rendered r;
        r.Plain = hv::RenderLine(1, line, window, hv::RenderMode::Draw);
        const Picture p = viewer_test::TakePicture();
        r.Text = p.Text(2, 2, 78);
        r.Text.erase(r.Text.find_last_not_of(' ') + 1);
        for (int x = 2; x <= 79; ++x)
            r.Attrs.push_back(p.Attr(x, 2));
        r.Refs = pages.Refs;
        return r;
    }

    TEST_F(HelpTest, MarkupRendersAsTextColoursAndReferences)
    {
        const std::string rule(11, '\xC4');
        const struct {
            const char* line;
            std::string text;
            std::vector<PageRef> refs;
        } cases[] = {
            { "a\tb", "a       b", {} }, // the b in column 9
            { "#IDX(5,Thema)", "Thema", { { 1, 1, 5, 5, 0x1E, false } } },
            { "x ##IDX(7,Fenster)", "x Fenster", { { 3, 1, 7, 7, 0x3F, true } } },
            { "#idx($A,klein)", "klein", { { 1, 1, 5, 10, 0x1E, false } } },
            { "#IDX(zwei,Text)", "Text", {} }, // no number: the text stays, no reference
            { "#IDX(5 ohne Komma", "5 ohne Komma", {} },
            { "(a) #IDX(5,b)", "(a) b",
                { { 5, 1, 1, 5, 0x1E, false } } }, // an earlier ")" is no end
            { "#REP(196,10)", rule, {} }, // count + 1 characters
            { "#REP(\"ab\",3)", "ababab", {} },
            { "#REP(x,3) #REP(45,1)", "#REP(x,3) #REP(45,1)", {} }, // an error stops the repeats
            { "#REP(45,2)#IDX(3,x)", "---x", { { 4, 1, 1, 3, 0x1E, false } } },
            { "a~~b", "a~b", {} },
            { "~14~#IDX(3,abc)~ d", "abc d", { { 1, 1, 3, 3, 0x1E, false } } },
            { "~~#IDX(3,abc)", "~abc", { { 2, 1, 3, 3, 0x1E, false } } },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.line);
            const Rendered r = Render(c.line);
            EXPECT_EQ(r.Text, c.text);
            EXPECT_EQ(r.Plain, c.text);
            ASSERT_EQ(r.Refs.size(), c.refs.size());
            for (size_t i = 0; i < r.Refs.size(); ++i) {
                EXPECT_EQ(r.Refs[i].Column, c.refs[i].Column);
                EXPECT_EQ(r.Refs[i].Row, c.refs[i].Row);
                EXPECT_EQ(r.Refs[i].Length, c.refs[i].Length);
                EXPECT_EQ(r.Refs[i].Topic, c.refs[i].Topic);
                EXPECT_EQ(r.Refs[i].Colour, c.refs[i].Colour);
                EXPECT_EQ(r.Refs[i].Popup, c.refs[i].Popup);
            }
        }
    }

    TEST_F(HelpTest, ColourCodesSetAndRestoreTheAttribute)
    {
        const Rendered yellow = Render("a~14~gelb~b");
        EXPECT_EQ(yellow.Text, "agelbb");
        EXPECT_EQ(yellow.Attrs[0], 0x70);
        for (int i = 1; i <= 4; ++i)
            EXPECT_EQ(yellow.Attrs[static_cast<size_t>(i)], 0x7E) << i;
        EXPECT_EQ(yellow.Attrs[5], 0x70);

        const Rendered whole = Render("~$4f~rot~ ~1~a~2~x~b~y");
        EXPECT_EQ(whole.Text, "rot axby");
        const std::vector<uint8_t> nested = { 0x4F, 0x4F, 0x4F, 0x70, 0x71, 0x72, 0x71, 0x70 };
        EXPECT_EQ(std::vector<uint8_t>(whole.Attrs.begin(), whole.Attrs.begin() + 8), nested);

        const Rendered stray = Render("~ohne~1A~x"); // a lone "~" with nothing to end; a bad code
        EXPECT_EQ(stray.Text, "ohnex");
        EXPECT_EQ(stray.Attrs[0], 0x70);
        EXPECT_EQ(stray.Attrs[4], 0x70);
    }

    TEST_F(HelpTest, HorizontalOffsetShiftsTextAndStretchesRules)
    {
        const Rendered r = Render("0123456789 #REP(45,3)", 4);
        EXPECT_EQ(r.Text, "456789 --------"); // 3 + 1 + 4 dashes, 4 of them scrolled away
        EXPECT_EQ(hv::HelpPages().WidestEnd, 15); // the stretch does not widen the page
    }

    TEST_F(HelpTest, PrintModeGivesPlainTextAndNoReferences)
    {
        auto& pages = hv::HelpPages();
        pages.Refs.clear();
        EXPECT_EQ(hv::RenderLine(0, "~14~#IDX(2,Verweis)~ #REP(\"=\",2)", 0, hv::RenderMode::Print),
            "Verweis ==");
        EXPECT_TRUE(pages.Refs.empty());
    }

    std::vector<pc::String255> Lines(
        int count, const std::vector<std::pair<int, std::string>>& breaks = {})
    {
        std::vector<pc::String255> lines;
        for (int i = 1; i <= count; ++i) {
            for (const auto& [before, text] : breaks) {
                if (before == i)
                    lines.emplace_back(text);
            }
            lines.emplace_back("Zeile " + std::to_string(i));
        }
        return lines;
    }

    TEST_F(HelpTest, PageBreaksFillThePage)
    {
        const int p = 10;
        // A "#PAGE" at the top of a page does nothing; below it the page is filled.
        EXPECT_EQ(hv::LayOutTopic(Lines(3, { { 1, "#PAGE" } }), p).size(), 3u);
        const auto broken = hv::LayOutTopic(Lines(5, { { 3, "#page" } }), p);
        ASSERT_EQ(broken.size(), 13u);
        EXPECT_TRUE(broken[2].Empty());
        EXPECT_EQ(broken[10].View(), "Zeile 3");
        // "#PAGE 5" breaks only when at most 5 rows are left.
        EXPECT_EQ(hv::LayOutTopic(Lines(7, { { 5, " #PAGE" } }), p).size(), 8u); // no break: text
        EXPECT_EQ(hv::LayOutTopic(Lines(7, { { 5, "#PAGE 5" } }), p).size(), 7u);
        EXPECT_EQ(hv::LayOutTopic(Lines(7, { { 5, "#PAGE  5 " } }), p).size(), 7u);
        EXPECT_EQ(hv::LayOutTopic(Lines(7, { { 6, "#PAGE\t5" } }), p).size(), 12u);
    }

    // ---- the page loop ----

    class PageLoopTest : public HelpTest {
    protected:
        void SetUp() override
        {
            HelpTest::SetUp();
            Start(80, 25); // pages of 23 lines
        }

        void Show(const std::string& source)
        {
            CompileAndOpen(source);
            hv::ShowHelp(-1, false);
        }

        // The page row (1-based) of a picture, from the first interior column.
        static std::string Row(const Picture& p, int row)
        {
            std::string s = p.Text(row + 1, 2, 78);
            return s.erase(s.find_last_not_of(' ') + 1);
        }
        static std::string Bottom(const Picture& p) { return p.Text(25); }
    };

    std::string Topic(int number, int lines, const std::string& extra = "")
    {
        std::string t = ".topic " + std::to_string(number) + " Thema " + std::to_string(number)
            + "\n" + extra;
        for (int i = 1; i <= lines; ++i)
            t += "T" + std::to_string(number) + " Zeile " + std::to_string(i) + "\n";
        return t;
    }

    TEST_F(PageLoopTest, PagesOfATopicAndTheStatusLine)
    {
        Keys({ pc::KeyPgDn, pc::KeyPgDn, pc::KeyPgDn, pc::KeyPgUp, pc::KeyEsc });
        Show(".title Hilfe\n" + Topic(1, 47));
        ASSERT_EQ(Pictures().size(), 5u);
        const Picture& first = Pictures()[0];
        EXPECT_EQ(first.Text(1).find("Hilfe - Thema 1"), 33u); // centred as window titles are
        EXPECT_EQ(first.Attr(1, 1), 0xCF);
        EXPECT_EQ(Row(first, 1), "T1 Zeile 1");
        EXPECT_EQ(Bottom(first).substr(0, 17), " Seite  1 von  3 ");
        EXPECT_EQ(first.Attr(1, 25), 0x1F);
        EXPECT_EQ(Bottom(first).substr(56, 24), " <F1>:Hilfe             ");
        EXPECT_EQ(Row(Pictures()[1], 1), "T1 Zeile 24");
        EXPECT_EQ(Row(Pictures()[2], 1), "T1 Zeile 47"); // the last line on the third page
        EXPECT_EQ(Row(Pictures()[2], 2), "");
        EXPECT_EQ(Bottom(Pictures()[3]).substr(0, 17), " Seite  3 von  3 "); // PgDn at the end
        EXPECT_EQ(Row(Pictures()[4], 1), "T1 Zeile 24");
    }

    TEST_F(PageLoopTest, TabUpDownSelectAndEnterFollowsWithHistory)
    {
        // Two references one under the other in column 1, one to the right.
        const std::string source = ".topic 1 Start\n#IDX(2,Zwei) #IDX(3,Drei)\n#IDX(3,Drei)\n"
            + Topic(2, 50) + Topic(3, 1);
        Keys({ pc::KeyTab, pc::KeyTab, pc::KeyTab, pc::KeyDown, pc::KeyUp, pc::KeyEnter,
            pc::KeyPgDn, pc::KeyPgDn, 0x6800, pc::KeyEsc });
        Show(source);
        const auto selected = [](const Picture& p, int column, int row) {
            return p.Attr(column + 1, row + 1) == 0x4F;
        };
        ASSERT_EQ(Pictures().size(), 10u);
        EXPECT_TRUE(selected(Pictures()[0], 1, 1));
        EXPECT_EQ(Pictures()[0].Attr(7, 2), 0x1E);
        EXPECT_EQ(Bottom(Pictures()[0]).substr(56, 24), " Querverweise vorhanden ");
        EXPECT_TRUE(selected(Pictures()[1], 6, 1));
        EXPECT_TRUE(selected(Pictures()[2], 1, 2));
        EXPECT_TRUE(selected(Pictures()[3], 1, 1)); // Tab on the last: the first
        EXPECT_TRUE(selected(Pictures()[4], 1, 2)); // Down: the one below in the column
        EXPECT_TRUE(selected(Pictures()[5], 1, 1)); // Up: back up the column
        EXPECT_FALSE(selected(Pictures()[5], 6, 1));
        EXPECT_EQ(Row(Pictures()[6], 1), "T2 Zeile 1");
        EXPECT_EQ(Bottom(Pictures()[6]).substr(35, 21),
            "<Alt-F1>:Thema zur\x81"
            "ck");
        EXPECT_EQ(Row(Pictures()[8], 1), "T2 Zeile 47");
        EXPECT_EQ(Row(Pictures()[9], 1), "Zwei Drei");
        EXPECT_EQ(Bottom(Pictures()[9]).substr(35, 21), std::string(21, ' '));
    }

    TEST_F(PageLoopTest, BackAfterThreeReferencesReturnsToThePagesLeft)
    {
        // A reference at the end of each topic, on its second or later page.
        std::string source = ".topic 1 A\n";
        for (int i = 1; i <= 30; ++i)
            source += "A" + std::to_string(i) + "\n";
        source += "#IDX(2,weiter)\n.topic 2 B\n";
        for (int i = 1; i <= 50; ++i)
            source += "B" + std::to_string(i) + "\n";
        source += "#IDX(3,weiter)\n.topic 3 C\n#IDX(4,weiter)\n.topic 4 D\nD\n";
        Keys({ pc::KeyPgDn, pc::KeyEnter, pc::KeyPgDn, pc::KeyPgDn, pc::KeyEnter, pc::KeyEnter,
            0x6800, 0x6800, pc::KeyBackspace, pc::KeyBackspace, pc::KeyEsc });
        Show(source);
        ASSERT_EQ(Pictures().size(), 11u);
        EXPECT_EQ(Row(Pictures()[6], 1), "D");
        EXPECT_EQ(Row(Pictures()[7], 1), "weiter"); // topic 3
        EXPECT_EQ(Row(Pictures()[8], 1), "B47"); // topic 2 on its third page
        EXPECT_EQ(Bottom(Pictures()[8]).substr(0, 17), " Seite  3 von  3 ");
        EXPECT_EQ(Row(Pictures()[9], 1), "A24"); // topic 1 on its second page
        EXPECT_EQ(Row(Pictures()[10], 1), "A24"); // nothing further back
    }

    TEST_F(PageLoopTest, PopupShowsTheTopicAndLeavesPageAndHistory)
    {
        Keys({ pc::KeyEnter, pc::KeySpace, pc::KeyEsc });
        Show(".topic 1 A\nText ##IDX(2,Fenster)\n.topic 2 width=12 Kurz\n~14~roh~\nZwei\n");
        ASSERT_EQ(Pictures().size(), 3u);
        const Picture& popup = Pictures()[1];
        // Interior 12 x 2 centred: left edge 80 / 2 - 6, top edge 25 / 2 - 1, title on the top.
        EXPECT_EQ(popup.Text(12, 34, 14), "\xB3~14~roh~    \xB3"); // no markup worked
        EXPECT_EQ(popup.Text(11, 35, 4), "Kurz");
        EXPECT_EQ(popup.Attr(35, 12), 0x3F);
        EXPECT_EQ(Row(Pictures()[2], 1), "Text Fenster");
        EXPECT_EQ(hv::History().Depth, 0);
    }

    TEST_F(PageLoopTest, IndexChoosesATopic)
    {
        Keys({ pc::KeyShiftF1, pc::KeyDown, pc::KeyEnter, pc::KeyShiftF1, pc::KeyEsc, pc::KeyEsc });
        Show(".indextitle Stichworte\n.index 1 Eins\n.index 2 Zwei\n" + Topic(1, 1) + Topic(2, 1));
        ASSERT_EQ(Pictures().size(), 6u);
        EXPECT_EQ(Pictures()[0].Text(25, 18, 18), " <Shift-F1>:Index ");
        EXPECT_NE(Pictures()[1].Text(3).find("Stichworte"), std::string::npos);
        EXPECT_EQ(Row(Pictures()[3], 1), "T2 Zeile 1");
        EXPECT_EQ(hv::History().Depth, 1);
        EXPECT_EQ(Row(Pictures()[5], 1), "T2 Zeile 1"); // Esc in the index changes nothing
    }

    TEST_F(PageLoopTest, MissingTopicEndsTheLoop)
    {
        // A damaged reference that the compiler would refuse, patched into the file.
        std::string bytes = Compile("T", ".topic 1 A\n#IDX(2,weg)\n.topic 2 B\nB\n");
        const size_t second = hv::HeaderSize + hv::TopicRecordSize;
        bytes[second] = 9; // topic 2 is now topic 9
        Write("T.HLP", bytes);
        ASSERT_EQ(hv::OpenHelpFile("V:\\T"), hv::OpenOk);
        Keys({ pc::KeyEnter });
        hv::ShowHelp(-1, false);
        EXPECT_EQ(Pictures().size(), 1u);
        EXPECT_EQ(tk::Windows().Top, nullptr);
    }

} // namespace
} // namespace help_test
