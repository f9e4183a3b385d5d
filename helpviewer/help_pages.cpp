/*
 * Shows the topics of the open help file in a full-screen window and lets the user move among
 * them. ShowHelp opens the window and RunTopics loops: ShowTopic loads and lays out a topic,
 * Redraw renders a page through RenderLine, and HandleKey answers a key, or a click turned into a
 * key, with an Outcome that says what happens next. All of it shares g_pages: Redraw rebuilds the
 * references, colours and page width there, and selection, clicks and scrolling use what the
 * latest Redraw left. The way back lies in History, which FollowTo deepens and GoBack shortens.
 */
#include "helpviewer/help_pages.h"

#include "platform/pc/backend.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/mouse.h"
#include "platform/pc/timer.h"
#include "toolkit/dialogs.h"
#include "toolkit/input.h"
#include "toolkit/list_boxes.h"
#include "toolkit/screen.h"
#include "toolkit/strings.h"
#include "toolkit/windows.h"

#include <algorithm>
#include <array>

namespace hv {

namespace {
    HelpPagesState g_pages;

    constexpr size_t LineLimit = 255;
    constexpr size_t RepeatTextLimit = 127;
    constexpr uint16_t KeyAltF1 = 0x6800;
    constexpr uint16_t KeyF2 = 0x3C00;
    constexpr uint16_t KeyF3 = 0x3D00;

    void Cut(std::string& line)
    {
        if (line.size() > LineLimit)
            line.resize(LineLimit);
    }

    std::string Upper(std::string_view s)
    {
        std::string u(s);
        for (char& c : u)
            c = tk::UpperChar(c);
        return u;
    }

    std::string ExpandTabs(std::string_view text)
    {
        std::string line;
        for (char c : text) {
            if (c != '\t') {
                line += c;
                continue;
            }
            // The next character lands in column 9, 17, ...
            line.append(8 - line.size() % 8, ' ');
        }
        Cut(line);
        return line;
    }

    // References of this line behind the position (1-based, in the line as it is now)
    // follow the characters that were removed or inserted before them.
    void ShiftRefs(size_t first_ref, int position, int delta)
    {
        // Lines render from top to bottom, so the references from first_ref on belong to this line
        // and earlier ones stay put. The max keeps a reference whose start lay inside removed text
        // at the position rather than in front of it.
        for (size_t r = first_ref; r < g_pages.Refs.size(); ++r) {
            PageRef& ref = g_pages.Refs[r];
            if (ref.Column > position)
                ref.Column = std::max(position, ref.Column + delta);
        }
    }

    void ProcessReferences(std::string& line, int row, RenderMode mode)
    {
        // In "See #IDX(12,Files) now" the opening is at p = 4, the number is "12" and the text
        // "Files"; the line becomes "See Files now" with a reference at column 5, length 5.
        // "##IDX(" makes a pop-up reference and its extra "#" goes too. Upper and lower case both
        // count.
        size_t from = 0;
        for (;;) {
            const size_t p = Upper(line).find("#IDX(", from);
            if (p == std::string::npos)
                return;
            // The reference ends at the first ")" behind its comma: a parenthesis earlier on
            // the line is text.
            const size_t comma = line.find(',', p);
            const size_t paren = comma == std::string::npos ? comma : line.find(')', comma);
            if (paren == std::string::npos) {
                line.erase(p, 5); // no reference: only its opening goes
                from = p;
                continue;
            }
            const bool popup = p > 0 && line[p - 1] == '#';
            const std::string number = line.substr(p + 5, std::min<size_t>(comma - p - 5, 30));
            const std::string text = line.substr(comma + 1, paren - comma - 1);
            const size_t start = popup ? p - 1 : p;
            line = line.substr(0, start) + text + line.substr(paren + 1);
            int32_t topic = 0;
            // The text stays on the line even when no reference is stored: with a bad number, in a
            // mode other than Draw, or once PageRefLimit is reached. It then shows as ordinary
            // text and cannot be selected.
            if (ConvertNumber(number, topic) && mode == RenderMode::Draw
                && g_pages.Refs.size() < PageRefLimit) {
                g_pages.Refs.push_back({ .Column = static_cast<int>(start) + 1,
                    .Row = row,
                    .Length = static_cast<int>(text.size()),
                    .Topic = topic,
                    .Colour = popup ? g_pages.PopupRefAttr : g_pages.RefAttr,
                    .Popup = popup });
            }
            // The search goes on at the text just put in. It ends because each round takes at
            // least five characters off the line.
            from = start;
        }
    }

    // Returns how many of the line's characters only stretch a character repeat over the
    // horizontal offset, so that they do not widen the page.
    int ProcessRepeats(std::string& line, size_t first_ref)
    {
        // Handles #REP(what,count), where what is a quoted text or a character code. A malformed
        // one ends the work on this line: it and whatever follows stay as written.
        int stretch = 0;
        size_t from = 0;
        for (;;) {
            const size_t p = Upper(line).find("#REP(", from);
            if (p == std::string::npos)
                return stretch;
            const size_t comma = line.find(',', p + 5);
            const size_t paren = comma == std::string::npos ? comma : line.find(')', comma);
            if (paren == std::string::npos)
                return stretch;
            const std::string what = line.substr(p + 5, comma - p - 5);
            int32_t count = 0;
            if (!ConvertNumber(line.substr(comma + 1, paren - comma - 1), count))
                return stretch;
            if (count == -1)
                count = g_pages.InnerWidth;
            std::string replacement;
            if (what.size() >= 2 && what.front() == '"' && what.back() == '"') {
                const std::string text = what.substr(1, what.size() - 2);
                for (int32_t i = 0;
                     i < count && !text.empty() && replacement.size() < RepeatTextLimit; ++i)
                    replacement += text;
                if (replacement.size() > RepeatTextLimit)
                    replacement.resize(RepeatTextLimit);
            } else {
                int32_t code = 0;
                if (!ConvertNumber(what, code))
                    return stretch;
                // A repeated character grows with the scroll offset, so that a ruled line reaches
                // equally far on screen when the page is scrolled. #REP(65,10) gives 10 + 1 + 0 =
                // 11 letters A unscrolled; scrolled by 3 it gives 14, of which 3 count as stretch.
                // The clamp holds the result between 0 and LineLimit.
                const int64_t n = std::clamp<int64_t>(
                    int64_t(count) + 1 + g_pages.HorizontalOffset, 0, int64_t(LineLimit));
                replacement.assign(static_cast<size_t>(n), static_cast<char>(code));
                stretch += static_cast<int>(std::min<int64_t>(g_pages.HorizontalOffset, n));
            }
            // With an unscrolled "#REP(65,2)" at the line's start and a reference at column 12,
            // ten characters give way to three and the reference moves to column 5.
            const int removed = static_cast<int>(paren + 1 - p);
            line = line.substr(0, p) + replacement + line.substr(paren + 1);
            Cut(line);
            // A repeat in front of a reference moves the reference with its text.
            ShiftRefs(
                first_ref, static_cast<int>(p) + 1, static_cast<int>(replacement.size()) - removed);
            from = std::min(line.size(), p + replacement.size());
        }
    }

    bool IsColourStart(char c)
    {
        return c == '$' || (c >= '0' && c <= '9');
    }

    bool IsColourChar(char c)
    {
        const char u = tk::UpperChar(c);
        return IsColourStart(u) || (u >= 'A' && u <= 'F');
    }

    void DrawSegment(std::string_view segment, int column, int row, int window)
    {
        int x = column - g_pages.HorizontalOffset;
        if (x < 1) {
            const size_t hidden = static_cast<size_t>(1 - x);
            if (hidden >= segment.size())
                return;
            segment.remove_prefix(hidden);
            x = 1;
        }
        tk::Screen().CurrentAttr = g_pages.Colour;
        tk::WriteInWindow(x, row, segment, window);
    }

    void ApplyColourCode(std::string_view code)
    {
        int32_t value = 0;
        if (!ConvertNumber(code, value))
            return;
        // Above 15 the value is a whole attribute, so $4F sets 4Fh; from 0 to 15 it replaces the
        // text colour alone: 14 on 1Fh gives 1Eh. The colour pushed here is what a lone "~" later
        // takes back.
        g_pages.ColourStack.push_back(g_pages.Colour);
        if (value > 15)
            g_pages.Colour = static_cast<uint8_t>(value);
        else
            g_pages.Colour = static_cast<uint8_t>((g_pages.Colour & 0xF0) | value);
    }

    std::string DrawColoured(const std::string& line, int row, int window, RenderMode mode,
        size_t first_ref, int stretch)
    {
        // Colour and ColourStack live in g_pages, not here, so a colour opened on one line holds
        // for the following lines of the page until a lone "~" ends it or Redraw starts over.
        std::string plain;
        std::string segment;
        int column = 1; // where the next segment goes, in the rendered line
        auto flush = [&] {
            if (segment.empty())
                return;
            if (mode == RenderMode::Draw)
                DrawSegment(segment, column, row, window);
            plain += segment;
            column += static_cast<int>(segment.size());
            segment.clear();
        };
        size_t i = 0;
        while (i < line.size()) {
            if (line[i] != '~') {
                segment += line[i++];
                continue;
            }
            // The tilde's column in the rendered line. Markup before it is gone and the references
            // were moved along with it, so ShiftRefs can compare their columns with it directly.
            const int here = column + static_cast<int>(segment.size());
            const bool tilde_follows = i + 1 < line.size() && line[i + 1] == '~';
            // "~~" shows one tilde, but "~~$1E~" is a lone "~" followed by a new code: it ends one
            // colour and starts the next.
            if (tilde_follows && !(i + 2 < line.size() && line[i + 2] == '$')) {
                segment += '~';
                ShiftRefs(first_ref, here, -1);
                i += 2;
                continue;
            }
            // What was collected so far belongs to the old colour and has to be drawn before
            // Colour changes.
            flush();
            if (i + 1 < line.size() && IsColourStart(line[i + 1])) {
                size_t end = i + 1;
                while (end < line.size() && IsColourChar(line[end]))
                    ++end;
                ApplyColourCode(std::string_view(line).substr(i + 1, end - i - 1));
                // In "~$1E~" the code has 3 characters and the two tildes make it 5, so with the
                // code at the line's start a reference at column 6 moves to column 1.
                ShiftRefs(first_ref, here, -static_cast<int>(end - i - 1 + 2));
                i = std::min(line.size(), end + 1); // the closing "~"
            } else {
                if (!g_pages.ColourStack.empty()) {
                    g_pages.Colour = g_pages.ColourStack.back();
                    g_pages.ColourStack.pop_back();
                }
                ShiftRefs(first_ref, here, -1);
                ++i;
            }
        }
        flush();
        // Stretch is left out, or each step to the right would widen the page by one and the right
        // key would not find an end. 14 repeated characters with 3 of stretch end at 11, the same
        // as unscrolled.
        g_pages.WidestEnd = std::max(g_pages.WidestEnd, column - 1 - stretch);
        return plain;
    }

    // ---- the page loop ----

    int Columns()
    {
        return tk::Screen().ScreenCols;
    }

    int Rows()
    {
        return tk::Screen().ScreenRows;
    }

    void WriteBottom(int column, std::string_view text, uint8_t attr)
    {
        tk::Screen().CurrentAttr = attr;
        tk::WriteAt(column, Rows(), text);
    }

    void PaintRef(size_t index, uint8_t attr)
    {
        const PageRef& ref = g_pages.Refs[index];
        // A reference at column 5 with length 5 is at x = -1 when scrolled by 6: two characters
        // are hidden and 3 are painted from x = 1. One scrolled out entirely is left with a length
        // of 0 or less and is not painted.
        int x = ref.Column - g_pages.HorizontalOffset;
        int length = ref.Length;
        if (x < 1) {
            length -= 1 - x;
            x = 1;
        }
        if (length > 0)
            tk::SetAttrInWindow(x, ref.Row, attr, length, g_pages.Window);
    }

    void SelectRef(int index)
    {
        tk::HideMouse();
        PaintRef(static_cast<size_t>(g_pages.Selected),
            g_pages.Refs[static_cast<size_t>(g_pages.Selected)].Colour);
        g_pages.Selected = index;
        PaintRef(static_cast<size_t>(index), g_pages.SelectedRefAttr);
        tk::ShowMouse();
    }

    void DrawStatus()
    {
        pc::ShortString<40> count = " Seite ";
        count += tk::IntToStr(g_pages.Page, 2).View();
        count += " von ";
        count += tk::IntToStr(g_pages.Pages, 2).View();
        count += " ";
        WriteBottom(1, count, g_pages.PageCountAttr);
        // Both labels for this place are 24 characters wide, so either covers the other
        // completely; KeyOfClick counts on the same column.
        const int refs_column = Columns() - 23;
        if (!g_pages.Refs.empty()) {
            WriteBottom(refs_column, " Querverweise vorhanden ", 0xE0);
            if (g_pages.Beep) {
                // Twice 800 Hz for 50 ms, each followed by 50 ms of silence.
                for (int i = 0; i < 2; ++i) {
                    pc::SpeakerBeep(800, 50);
                    pc::Delay(50);
                }
            }
        } else
            WriteBottom(refs_column, " <F1>:Hilfe             ", g_pages.TitleAttr);
        // The label and the blanks that clear it are both 21 wide, columns 36 to 56. The literal
        // is split behind \x81 because the c after it would be read as another digit of the hex
        // escape.
        if (History().Depth >= 1)
            WriteBottom(36,
                "<Alt-F1>:Thema zur\x81"
                "ck",
                0xA0);
        else
            WriteBottom(36, std::string(21, ' '), g_pages.TitleAttr);
    }

    void Redraw()
    {
        tk::HideMouse();
        tk::ClearWindow(g_pages.Window, g_pages.TextAttr);
        // References and page width are collected afresh while the lines are drawn, so the first
        // reference is selected again after every redraw, a step sideways included.
        g_pages.Refs.clear();
        g_pages.Selected = 0;
        g_pages.ColourStack.clear();
        g_pages.Colour = g_pages.TextAttr;
        g_pages.WidestEnd = 0;
        const int last = std::min<int>(
            static_cast<int>(g_pages.Lines.size()), g_pages.FirstShown + g_pages.PageHeight);
        for (int i = g_pages.FirstShown; i < last; ++i)
            RenderLine(i - g_pages.FirstShown + 1, g_pages.Lines[static_cast<size_t>(i)].View(),
                g_pages.Window, RenderMode::Draw);
        for (size_t r = 0; r < g_pages.Refs.size(); ++r)
            PaintRef(r, g_pages.Refs[r].Colour);
        if (!g_pages.Refs.empty())
            PaintRef(0, g_pages.SelectedRefAttr);
        DrawStatus();
        tk::ShowMouse();
    }

    void DrawTopicTitle()
    {
        if (g_pages.Record.Title.Empty())
            return;
        tk::Screen().CurrentAttr = g_pages.TitleAttr;
        tk::WriteAt(1, 1, std::string(static_cast<size_t>(Columns()), ' '));
        std::string title(CurrentHelpFile().Title.View());
        title += " - ";
        title += g_pages.Record.Title.View();
        if (title.size() > static_cast<size_t>(Columns()))
            title.resize(static_cast<size_t>(Columns()));
        tk::WriteAt(Columns() / 2 - static_cast<int>(title.size()) / 2 + 1, 1, title);
    }

    // Shows the topic from its first page; false when the file has no such topic.
    bool ShowTopic(int topic)
    {
        g_pages.ColourStack.clear();
        HelpHistory& history = History();
        history.Topic[static_cast<size_t>(history.Depth)] = topic;
        TopicRecord record;
        if (!FindTopic(topic, record))
            return false;
        g_pages.Topic = topic;
        g_pages.Record = record;
        tk::HideMouse();
        DrawTopicTitle();
        tk::ShowMouse();
        g_pages.Lines = LayOutTopic(ReadTopicLines(record), g_pages.PageHeight);
        const int count = static_cast<int>(g_pages.Lines.size());
        // Rounds up: 47 lines at 23 a page give (47 + 22) / 23 = 3 pages. An empty topic still has
        // one page.
        g_pages.Pages = std::max(1, (count + g_pages.PageHeight - 1) / g_pages.PageHeight);
        g_pages.Page = 1;
        g_pages.FirstShown = 0;
        return true;
    }

    void GoToPage(int page)
    {
        page = std::clamp(page, 1, g_pages.Pages);
        g_pages.Page = page;
        g_pages.FirstShown = (page - 1) * g_pages.PageHeight;
    }

    // Remembers the page at the current depth and goes one level deeper.
    bool FollowTo(int topic)
    {
        HelpHistory& history = History();
        // The page has to be stored before ShowTopic sets it to 1. At HistoryLimit the depth
        // stays, so further topics replace one another in the last entry.
        history.Page[static_cast<size_t>(history.Depth)] = g_pages.Page;
        if (history.Depth < HistoryLimit)
            ++history.Depth;
        return ShowTopic(topic);
    }

    bool GoBack()
    {
        HelpHistory& history = History();
        if (history.Depth < 1)
            return true;
        const auto up = static_cast<size_t>(history.Depth - 1);
        const int topic = history.Topic[up];
        const int page = history.Page[up];
        // Must come before ShowTopic, which enters its topic at the current depth and would
        // otherwise overwrite the entry of the topic being left.
        --history.Depth;
        if (!ShowTopic(topic))
            return false;
        // The page the user left, directly: a key buffer of 15 could not hold the paging
        // keys for a page beyond the 16th.
        GoToPage(page);
        return true;
    }

    int NextRef(int step)
    {
        const int n = static_cast<int>(g_pages.Refs.size());
        // Adding n keeps the sum from going negative: from reference 0 a step of -1 with n = 4
        // gives 3. Refs must not be empty here.
        return (g_pages.Selected + step + n) % n;
    }

    // Down and Up: a reference in the same column on a lower (higher) row wins.
    int RefInColumn(int step)
    {
        const PageRef& from = g_pages.Refs[static_cast<size_t>(g_pages.Selected)];
        const int n = static_cast<int>(g_pages.Refs.size());
        // Refs are stored by row and then from left to right, so the first match is the nearest
        // one. Without a match the key acts like Tab or Shift-Tab and wraps around.
        for (int i = g_pages.Selected + step; i >= 0 && i < n; i += step) {
            const PageRef& r = g_pages.Refs[static_cast<size_t>(i)];
            if (r.Column == from.Column && (step > 0 ? r.Row > from.Row : r.Row < from.Row))
                return i;
        }
        return NextRef(step);
    }

    int RefAt(int column, int row)
    {
        // The window's frame takes one column and one row, so screen column 10 at offset 3 is
        // column 12 of the rendered line.
        const int x = column - 1 + g_pages.HorizontalOffset; // in the rendered line
        const int y = row - 1;
        for (size_t i = 0; i < g_pages.Refs.size(); ++i) {
            const PageRef& r = g_pages.Refs[i];
            if (r.Row == y && x >= r.Column && x < r.Column + r.Length)
                return static_cast<int>(i);
        }
        return -1;
    }

    // The last two left presses in the index dialog, for its double click.
    struct Press {
        uint32_t Tick = 0;
        int Column = -1;
        int Row = -1;
    };
    std::array<Press, 2> g_index_presses;
    constexpr uint32_t DoubleClickTicks = 4;

    void IndexMouseHandler(uint16_t event, uint16_t x, uint16_t y)
    {
        if (!(event & pc::MouseLeftPressed))
            return;
        // Moving the pair up keeps the latest two presses. Positions arrive in pixels with cells
        // of 8, so x = 79 is column 10.
        g_index_presses[0] = g_index_presses[1];
        g_index_presses[1] = { pc::BiosTicks(), x / 8 + 1, y / 8 + 1 };
    }

    // Two presses on one cell of the list, close enough in time.
    bool DoubleClickIn(const tk::Control* list)
    {
        // Column -1 marks a press that has not happened. The tick difference is unsigned, so when
        // the count has started again from 0 in between it comes out huge and the presses do not
        // pair.
        const Press& a = g_index_presses[0];
        const Press& b = g_index_presses[1];
        if (!list || a.Column < 0 || a.Column != b.Column || a.Row != b.Row
            || b.Tick - a.Tick > DoubleClickTicks)
            return false;
        return b.Column >= list->FieldX && b.Column < list->FieldX + list->W
            && b.Row >= list->FieldY && b.Row <= list->FieldY + list->H;
    }

    void PageMouseHandler(uint16_t event, uint16_t x, uint16_t y)
    {
        if (!(event & pc::MouseLeftPressed))
            return;
        g_pages.Clicked = true;
        g_pages.ClickColumn = x / 8 + 1;
        g_pages.ClickRow = y / 8 + 1;
    }

    // A click on a reference follows it; one on a key label of the bottom row types its key.
    uint16_t KeyOfClick(int column, int row)
    {
        // The ranges match what is on the row: the index label fills columns 18 to 35, Alt-F1 has
        // 36 to 56, and F1 stands in the last 24 columns only while the page has no references. 0
        // means the click does nothing.
        if (row == Rows()) {
            if (column >= 18 && column < 36 && CurrentHelpFile().HasIndex)
                return pc::KeyShiftF1;
            if (column >= 36 && column < 57 && History().Depth >= 1)
                return KeyAltF1;
            if (column >= Columns() - 23 && g_pages.Refs.empty())
                return pc::KeyF1;
            return 0;
        }
        const int ref = RefAt(column, row);
        if (ref < 0)
            return 0;
        if (ref != g_pages.Selected)
            SelectRef(ref);
        return pc::KeyEnter;
    }

    uint16_t WaitForKey()
    {
        for (;;) {
            // Keys go before a click, so a paging key that RunTopics saw waiting is the one read
            // next.
            if (pc::CheckKey())
                return pc::ReadKey();
            if (g_pages.Clicked) {
                g_pages.Clicked = false;
                tk::ClearMouseEvents(); // the click was the page's
                if (const uint16_t key = KeyOfClick(g_pages.ClickColumn, g_pages.ClickRow))
                    return key;
                continue;
            }
            tk::WaitForInput();
        }
    }

    bool IsPagingKey(uint16_t key)
    {
        return key == pc::KeyPgUp || key == pc::KeyPgDn;
    }

    // What a key asks of RunTopics: Stay leaves the page as drawn, Redraw and NewTopic both draw
    // again from what g_pages now holds, NewFile ends the loop so that ShowHelp starts anew, and
    // Leave closes the help.
    enum class Outcome {
        Stay,
        Redraw,
        NewTopic,
        NewFile,
        Leave,
    };

    Outcome HandleEnter()
    {
        if (g_pages.Refs.empty())
            return Outcome::Stay;
        const PageRef ref = g_pages.Refs[static_cast<size_t>(g_pages.Selected)];
        if (ref.Popup) {
            ShowPopupTopic(ref.Topic);
            return Outcome::Stay;
        }
        return FollowTo(ref.Topic) ? Outcome::NewTopic : Outcome::Leave;
    }

    Outcome HandleKey(uint16_t key)
    {
        const auto scan = static_cast<uint8_t>(key >> 8);
        const bool has_refs = !g_pages.Refs.empty();
        switch (key) {
        case pc::KeyEsc:
            return Outcome::Leave;
        case pc::KeyF1:
            if (g_pages.KeyHelp)
                g_pages.KeyHelp();
            return Outcome::Stay;
        case KeyF2:
            return g_pages.LoadOther && g_pages.LoadOther() ? Outcome::NewFile : Outcome::Stay;
        case KeyF3:
            if (g_pages.Print)
                g_pages.Print();
            return Outcome::Stay;
        case pc::KeyShiftF1: {
            if (!CurrentHelpFile().HasIndex)
                return Outcome::Stay;
            const int topic = ShowIndex();
            if (topic == -1 || topic == g_pages.Topic)
                return Outcome::Stay;
            return FollowTo(topic) ? Outcome::NewTopic : Outcome::Leave;
        }
        case KeyAltF1:
        case pc::KeyBackspace:
            if (History().Depth < 1)
                return Outcome::Stay;
            return GoBack() ? Outcome::Redraw : Outcome::Leave;
        case pc::KeyEnter:
            return HandleEnter();
        case pc::KeyPgDn:
            if (g_pages.Page >= g_pages.Pages)
                return Outcome::Stay;
            g_pages.FirstShown = std::min<int>(g_pages.FirstShown + g_pages.PageHeight,
                std::max<int>(0, static_cast<int>(g_pages.Lines.size()) - 1));
            ++g_pages.Page;
            return Outcome::Redraw;
        case pc::KeyPgUp:
            if (g_pages.Page <= 1)
                return Outcome::Stay;
            g_pages.FirstShown = std::max(0, g_pages.FirstShown - g_pages.PageHeight);
            --g_pages.Page;
            return Outcome::Redraw;
        case pc::KeyRight:
            // With an inner width of 78 and a widest end of 100 the last offset is 22. WidestEnd
            // comes from the latest Redraw and covers the page on screen, not the whole topic.
            if (g_pages.HorizontalOffset + g_pages.InnerWidth >= g_pages.WidestEnd)
                return Outcome::Stay;
            ++g_pages.HorizontalOffset;
            return Outcome::Redraw;
        case pc::KeyLeft:
            if (g_pages.HorizontalOffset <= 0)
                return Outcome::Stay;
            --g_pages.HorizontalOffset;
            return Outcome::Redraw;
        default:
            break;
        }
        if (!has_refs)
            return Outcome::Stay;
        if ((key & 0xFF) == '\t' && scan == 0x0F)
            SelectRef(NextRef(1));
        else if (key == pc::KeyShiftTab)
            SelectRef(NextRef(-1));
        else if (key == pc::KeyDown)
            SelectRef(RefInColumn(1));
        else if (key == pc::KeyUp)
            SelectRef(RefInColumn(-1));
        return Outcome::Stay;
    }

    int OpenPageWindow()
    {
        tk::SetWindowTitle(CurrentHelpFile().Title.View(), g_pages.TitleAttr, tk::TitleCentred);
        const int window = tk::OpenWindow(
            1, 1, Columns(), Rows(), tk::FrameBlank, g_pages.FrameAttr, g_pages.TextAttr);
        // The blank frame takes the first and the last row, which is where the topic title and the
        // status labels go; this label must therefore be written after the window is open.
        if (CurrentHelpFile().HasIndex)
            WriteBottom(18, " <Shift-F1>:Index ", g_pages.TitleAttr);
        return window;
    }

    // Steps 3 and 4 on one file: false when the loop ends, true when another file was
    // loaded and the loop starts over with it.
    bool RunTopics(int topic)
    {
        if (!ShowTopic(topic))
            return false;
        bool redraw = true;
        for (;;) {
            // While PgUp or PgDn is waiting the drawing is put off, so a held key leafs through
            // without painting each page. redraw stays set, and the page is drawn as soon as
            // another key or none is waiting; keys that use Refs or WidestEnd thus find those of
            // the current page.
            const auto waiting = pc::CheckKey();
            if (redraw && !(waiting && IsPagingKey(*waiting))) {
                Redraw();
                redraw = false;
            }
            switch (HandleKey(WaitForKey())) {
            case Outcome::Stay:
                break;
            case Outcome::Redraw:
            case Outcome::NewTopic:
                redraw = true;
                break;
            case Outcome::NewFile:
                return true;
            case Outcome::Leave:
                return false;
            }
        }
    }
} // namespace

HelpPagesState& HelpPages()
{
    return g_pages;
}

void ResetHelpPages()
{
    g_pages = {};
}

void SetHelpColours(uint8_t text_attr, uint8_t ref_attr)
{
    // On the background of the text a reference would not stand out, so its background moves up
    // one step: with text 1Fh, 1Eh becomes 2Eh, while 3Eh stays. Background Fh wraps to 0.
    auto raised = [text_attr](uint8_t attr) {
        return (attr & 0xF0) == (text_attr & 0xF0) ? static_cast<uint8_t>(attr + 0x10) : attr;
    };
    g_pages.TextAttr = text_attr;
    g_pages.RefAttr = raised(ref_attr);
    g_pages.SelectedRefAttr = raised(0x4F);
    g_pages.IndexFrameAttr = ref_attr;
    g_pages.IndexFillAttr = g_pages.RefAttr;
}

bool ConvertNumber(std::string_view text, int32_t& value)
{
    size_t i = 0;
    bool negative = false;
    // Accepts an optional sign, an optional "$" for hexadecimal, then digits up to the end.
    // Blanks, a lone sign or a lone "$" fail, and value is not touched on failure.
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    const bool hex = i < text.size() && text[i] == '$';
    if (hex)
        ++i;
    if (i >= text.size())
        return false;
    int64_t v = 0;
    for (; i < text.size(); ++i) {
        const char c = tk::UpperChar(text[i]);
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (hex && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return false;
        v = v * (hex ? 16 : 10) + digit;
        if (v > 0xFFFFFFFFLL)
            return false;
    }
    if (hex && v > 0x7FFFFFFF)
        v -= 0x100000000LL; // "$FFFFFFFF" is -1, as a 32-bit number reads it
    if (negative)
        v = -v;
    if (v < INT32_MIN || v > INT32_MAX)
        return false;
    value = static_cast<int32_t>(v);
    return true;
}

std::string RenderLine(int row, std::string_view text, int window, RenderMode mode)
{
    // Refs already holds the references of the page's earlier lines; those of this line start at
    // first_ref. The order matters: tabs go before columns are counted, and references before
    // repeats and colours, which then correct the stored columns through ShiftRefs.
    const size_t first_ref = g_pages.Refs.size();
    std::string line = ExpandTabs(text);
    ProcessReferences(line, row, mode);
    const int stretch = ProcessRepeats(line, first_ref);
    return DrawColoured(line, row, window, mode, first_ref, stretch);
}

std::vector<pc::String255> LayOutTopic(const std::vector<pc::String255>& raw, int page_height)
{
    std::vector<pc::String255> lines;
    const int p = std::max(1, page_height);
    for (const auto& line : raw) {
        if (!tk::UpperCopy(line.View()).View().starts_with("#PAGE")) {
            lines.push_back(line);
            continue;
        }
        pc::String255 rest(line.View().substr(5));
        tk::Trim(rest);
        int n = 0;
        size_t digits = 0;
        // The bound on n ends the loop before a long row of digits could overflow it.
        while (digits < rest.Length() && rest[digits] >= '0' && rest[digits] <= '9' && n < 100000)
            n = n * 10 + (rest[digits++] - '0');
        if (digits == 0)
            n = 1000;
        // Pages are fixed slices of p lines, so a break is made of empty lines. With p = 23 and 20
        // lines on the page, "#PAGE 5" finds 23 - 1 - 20 = 2 below 5 and adds 3 lines; "#PAGE 2"
        // adds none.
        const int x = static_cast<int>(lines.size()) % p;
        // At the top of a page a break has nothing to do.
        if (x != 0 && p - 1 - x < n)
            lines.resize(lines.size() + static_cast<size_t>(p - x));
    }
    return lines;
}

void ShowHelp(int topic, bool beep)
{
    if (!CurrentHelpFile().Open)
        return;
    g_pages.Beep = beep;
    // PageHeight must be set before RunTopics, where ShowTopic divides by it; the minimum of 1
    // rules out a zero.
    g_pages.PageHeight = std::max(1, Rows() - 2);
    g_pages.InnerWidth = Columns() - 2;
    tk::HideCursor();
    tk::AddMouseHandler(pc::MouseLeftPressed, &PageMouseHandler);
    bool again = true;
    while (again) {
        g_pages.HorizontalOffset = 0;
        g_pages.Window = OpenPageWindow();
        pc::FlushKeys();
        g_pages.Clicked = false;
        const int first = topic == -1 ? CurrentHelpFile().StartTopic : topic;
        again = RunTopics(first);
        g_pages.Lines.clear();
        g_pages.Refs.clear();
        tk::HideMouse();
        tk::CloseWindowNumber(g_pages.Window);
        tk::ShowMouse();
        g_pages.Window = -1;
        topic = -1; // another file starts with its own start topic
    }
    tk::AddMouseHandler(0, &PageMouseHandler);
    tk::RestoreCursor();
}

int ShowIndex()
{
    HelpFile& file = CurrentHelpFile();
    enum : int { IndexList = 102 };
    tk::DialogForm* form = tk::OpenDialog(5, 3, 70, 21, g_pages.IndexFrameAttr,
        g_pages.IndexFillAttr, g_pages.IndexTitleAttr, file.IndexTitle.View());
    tk::AddButton(20, 20, 10, "~OK", static_cast<int>(tk::IdOk) | tk::ControlDefault, form);
    tk::AddButton(40, 20, 10, "~Abbruch", tk::IdCancel, form);
    tk::AddListBox(2, 3, 67, 16, file.IndexList, "~Indexliste", IndexList, form);
    tk::FocusControl(IndexList, form);
    g_index_presses = {};
    tk::AddMouseHandler(pc::MouseLeftPressed, &IndexMouseHandler);
    // -1 remains the answer for Esc, Abbruch and a list position outside IndexTopics.
    int chosen = -1;
    for (;;) {
        tk::DialogEvent event;
        const int result = tk::RunDialog(form, event);
        if (result == tk::ResultNothing || result == tk::ResultFocusMoved)
            continue;
        if (event.Id == tk::IdEsc || event.Id == tk::IdCancel)
            break;
        const bool double_click
            = result == tk::ResultListMoved && DoubleClickIn(tk::FindControl(IndexList, form));
        if (event.Id == tk::IdOk || double_click) {
            const int index = tk::CurrentItemIndex(form, IndexList);
            if (index >= 0 && static_cast<size_t>(index) < file.IndexTopics.size())
                chosen = file.IndexTopics[static_cast<size_t>(index)];
            break;
        }
    }
    tk::AddMouseHandler(0, &IndexMouseHandler);
    // The list stays the help file's; the form must not free it.
    if (tk::Control* list = tk::FindControl(IndexList, form)) {
        list->Current = list->FirstVisible = nullptr;
    }
    tk::CloseDialog(form);
    return chosen;
}

void ShowPopupTopic(int number)
{
    TopicRecord record;
    if (!FindTopic(number, record))
        return;
    // Leaves room for the frame: on 80 by 25 a topic of 40 by 10 gets the corners 20,7 and 61,18,
    // and the largest, 78 by 23, fills the screen from 1,1 to 80,25.
    const int lines = std::min(record.Lines, Rows() - 2);
    const int width = std::min(record.Width, Columns() - 2);
    const int x1 = Columns() / 2 - width / 2;
    const int y1 = Rows() / 2 - lines / 2;
    tk::HideMouse();
    tk::SetWindowTitle(record.Title.View(), 0x3F, tk::TitleLeft);
    const int window
        = tk::OpenWindow(x1, y1, x1 + width + 1, y1 + lines + 1, tk::FrameSingle, 0x3F, 0x3F);
    const auto text = ReadTopicLines(record);
    tk::Screen().CurrentAttr = 0x3F;
    // The record's line count may be higher than what the file really held, so text.size() bounds
    // the loop too. The lines are written as they are, without RenderLine, so markup is not
    // interpreted in a pop-up.
    for (int i = 0; i < lines && static_cast<size_t>(i) < text.size(); ++i)
        tk::WriteInWindow(1, i + 1, text[static_cast<size_t>(i)].View(), window);
    tk::ShowMouse();
    // Any key closes it, and so does a click.
    g_pages.Clicked = false;
    for (;;) {
        if (pc::CheckKey()) {
            pc::ReadKey();
            break;
        }
        if (g_pages.Clicked) {
            // Uses the click up here, or WaitForKey would act on it again and perhaps follow a
            // reference that lay under the pop-up.
            g_pages.Clicked = false;
            tk::ClearMouseEvents();
            break;
        }
        tk::WaitForInput();
    }
    tk::HideMouse();
    tk::CloseWindowNumber(window);
    tk::ShowMouse();
}

} // namespace hv
