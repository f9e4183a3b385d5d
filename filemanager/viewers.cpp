#include "filemanager/viewers.h"

#include "platform/pc/backend.h"
#include "platform/pc/bios_data.h"
#include "platform/cp437.h"
#include "platform/dos/dos.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/timer.h"
#include "toolkit/ansi.h"
#include "toolkit/dos.h"
#include "toolkit/input.h"
#include "toolkit/screen.h"

#include <algorithm>
#include <cstring>

namespace fm {

namespace {
    ViewersState g_viewers;

    // The text viewer reads this much at a time; its first read also decides whether the
    // file is UTF-8.
    constexpr size_t TextReadSize = 32768;
    // A UTF-8 character takes up to four bytes, so a UTF-8 line keeps this many bytes to
    // give TextLineLimit characters.
    constexpr size_t Utf8LineBytes = TextLineLimit * 4;

    constexpr uint8_t HeaderAttr = 0x4F;
    constexpr uint8_t PageAttr = 0x07;

    // ---- The text viewer's reader ----

    // Refills the buffer behind what was consumed; false at the end of the file. A read
    // that fails in the middle of the file ends it there: the viewer shows what it got.
    bool Fill(TextViewerState& t)
    {
        t.BufferOffset += static_cast<int64_t>(t.BufferLength);
        t.BufferPos = t.BufferLength = 0;
        auto got = pc::DosRead(t.Handle, t.Buffer.data(), static_cast<uint16_t>(TextReadSize));
        if (got.Failed() || got.Value == 0)
            return false;
        t.BufferLength = got.Value;
        return true;
    }

    bool HasMore(TextViewerState& t)
    {
        return t.BufferPos < t.BufferLength || Fill(t);
    }

    int64_t ReadPosition(const TextViewerState& t)
    {
        return t.BufferOffset + static_cast<int64_t>(t.BufferPos);
    }

    void SeekText(TextViewerState& t, int64_t offset)
    {
        if (offset >= t.BufferOffset
            && offset <= t.BufferOffset + static_cast<int64_t>(t.BufferLength)) {
            t.BufferPos = static_cast<size_t>(offset - t.BufferOffset);
            return;
        }
        pc::DosSeek(t.Handle, offset, pc::DosSeekStart);
        t.BufferOffset = offset;
        t.BufferPos = t.BufferLength = 0;
    }

    // Reads the next line up to its line feed (or the end of the file), keeping at most
    // cap bytes of it. A CR that ends the line belongs to the line end. False when nothing
    // is left to read.
    bool ReadRawLine(TextViewerState& t, std::string& line, size_t cap, bool& cut)
    {
        line.clear();
        cut = false;
        if (!HasMore(t))
            return false;
        size_t total = 0;
        char last = 0;
        while (t.BufferPos < t.BufferLength || Fill(t)) {
            const char* start = t.Buffer.data() + t.BufferPos;
            const size_t available = t.BufferLength - t.BufferPos;
            const auto* lf = static_cast<const char*>(std::memchr(start, '\n', available));
            const size_t n = lf ? static_cast<size_t>(lf - start) : available;
            if (line.size() < cap)
                line.append(start, std::min(n, cap - line.size()));
            if (n > 0)
                last = start[n - 1];
            total += n;
            t.BufferPos += n;
            if (lf) {
                ++t.BufferPos;
                break;
            }
        }
        if (last == '\r') {
            --total; // the CR belongs to the line end
            if (line.size() > total)
                line.pop_back();
        }
        cut = total > cap;
        return true;
    }

    // Drops a UTF-8 sequence that a cut left incomplete at the end of raw.
    std::string_view WithoutCutSequence(std::string_view raw)
    {
        size_t lead = raw.size();
        for (size_t back = 1; back <= 4 && back <= raw.size(); ++back) {
            const auto b = static_cast<unsigned char>(raw[raw.size() - back]);
            if ((b & 0xC0) != 0x80) {
                lead = raw.size() - back;
                break;
            }
        }
        if (lead == raw.size())
            return raw;
        const auto b = static_cast<unsigned char>(raw[lead]);
        const size_t length = b < 0x80 ? 1
            : (b >> 5) == 6            ? 2
            : (b >> 4) == 14           ? 3
            : (b >> 3) == 30           ? 4
                                       : 1;
        return lead + length > raw.size() ? raw.substr(0, lead) : raw;
    }

    // The first read of a file decides: any byte sequence in it that is not UTF-8 makes it
    // a code page 437 file. A sequence cut by the end of the read is no evidence.
    bool LooksLikeUtf8(std::string_view start, bool whole_file)
    {
        size_t i = 0;
        std::string decoded;
        while (i < start.size()) {
            if (static_cast<unsigned char>(start[i]) < 0x80) {
                ++i;
                continue;
            }
            size_t end = i;
            while (end < start.size() && static_cast<unsigned char>(start[end]) >= 0x80)
                ++end;
            std::string_view run = start.substr(i, end - i);
            if (end == start.size() && !whole_file)
                run = WithoutCutSequence(run);
            if (!pc::Utf8ToCp437(run, decoded))
                return false;
            i = end;
        }
        return true;
    }

    // The line decoded from UTF-8: ASCII stays as it is (tabs and control codes
    // included), every other character becomes its code page 437 glyph or the marker. A
    // line that is not valid UTF-8 keeps its bytes.
    std::string DecodeUtf8Line(std::string_view raw)
    {
        std::string out;
        std::string decoded;
        size_t i = 0;
        while (i < raw.size()) {
            if (static_cast<unsigned char>(raw[i]) < 0x80) {
                out += raw[i++];
                continue;
            }
            size_t end = i;
            while (end < raw.size() && static_cast<unsigned char>(raw[end]) >= 0x80)
                ++end;
            if (!pc::Utf8ToCp437(raw.substr(i, end - i), decoded, UnmappableGlyph))
                return std::string(raw);
            out += decoded;
            i = end;
        }
        return out;
    }

    void RememberPageStart(TextViewerState& t)
    {
        const std::pair<int64_t, int64_t> start { t.FirstLine, ReadPosition(t) };
        auto at = std::lower_bound(t.PageStarts.begin(), t.PageStarts.end(), start,
            [](const auto& a, const auto& b) { return a.first < b.first; });
        if (at == t.PageStarts.end() || at->first != start.first)
            t.PageStarts.insert(at, start);
    }

    // Puts the reading position at the start of line number, from the nearest page start
    // remembered before it.
    void SeekToLine(TextViewerState& t, int64_t number)
    {
        auto after = std::upper_bound(t.PageStarts.begin(), t.PageStarts.end(), number,
            [](int64_t n, const auto& start) { return n < start.first; });
        int64_t line = 0;
        int64_t offset = 0;
        if (after != t.PageStarts.begin()) {
            line = std::prev(after)->first;
            offset = std::prev(after)->second;
        }
        SeekText(t, offset);
        std::string skipped;
        bool cut = false;
        for (; line < number && ReadRawLine(t, skipped, 0, cut); ++line) { }
    }

    // ---- The ANSI viewer ----

    // Looking for keys at the terminal costs a system call (and a short sleep when there is
    // none), so during output the viewer counts bytes, looks at the clock every so many, and
    // asks the terminal this often. Keys reach the keyboard buffer only while the platform
    // looks for input (there, and at a pause), so right after each of those the viewer
    // reads what waits: Esc ends the output, any other key is dropped.
    constexpr int ClockCheckBytes = 512;
    constexpr int64_t InputPollMs = 40;

    // True when the terminal was asked for input.
    bool PollDuringOutput(AnsiViewerState& a)
    {
        const int64_t now = pc::MonotonicMs();
        if (now - a.LastInputPoll < InputPollMs) {
            pc::PresentIfDue();
            return false;
        }
        pc::CheckKey(); // shows the screen too
        a.LastInputPoll = pc::MonotonicMs();
        return true;
    }

    // Reads the keys that wait; true when one of them is Esc.
    bool EscAmongWaitingKeys()
    {
        while (pc::KeysWaiting() > 0) {
            if (IsEscKey(pc::ReadKey()))
                return true;
        }
        return false;
    }

    // Writes the file; true when Esc ended the output.
    bool WriteAnsiFile(uint16_t handle, int window_rows)
    {
        auto& a = g_viewers.Ansi;
        a.LineCounter = 1;
        a.LastInputPoll = pc::MonotonicMs();
        int until_clock = ClockCheckBytes;
        bool keys_may_wait = pc::KeysWaiting() > 0;
        for (;;) {
            auto got = pc::DosRead(handle, a.Buffer.data(), static_cast<uint16_t>(a.Buffer.size()));
            if (got.Failed() || got.Value == 0)
                return false;
            for (size_t i = 0; i < got.Value; ++i) {
                const char c = a.Buffer[i];
                if (c == '\n' && ++a.LineCounter > window_rows) {
                    const uint16_t key = pc::ReadKey();
                    if (IsEscKey(key))
                        return true;
                    // Enter allows one more line before the next pause, any other key a
                    // whole new screenful.
                    a.LineCounter = (key & 0xFF) == 0x0D ? a.LineCounter - 1 : 1;
                    tk::Screen().CurrentAttr = PageAttr;
                    keys_may_wait = true;
                }
                tk::AnsiPutChar(c);
                if (keys_may_wait) {
                    keys_may_wait = false;
                    if (EscAmongWaitingKeys())
                        return true;
                }
                if (--until_clock == 0) {
                    until_clock = ClockCheckBytes;
                    keys_may_wait = PollDuringOutput(a);
                }
            }
        }
    }
} // namespace

ViewersState& Viewers()
{
    return g_viewers;
}

void ResetViewers()
{
    CloseTextFile();
    g_viewers.Text = {};
    g_viewers.Ansi.LineCounter = 1;
    g_viewers.Ansi.LastInputPoll = 0;
}

// ---- Shared by the viewers ----

int ViewColumns()
{
    return pc::BiosWord(pc::BiosScreenColumns);
}

int ViewRows()
{
    return pc::BiosByte(pc::BiosScreenRows) + 1;
}

void FillViewRow(int row, uint8_t attr)
{
    auto& screen = tk::Screen();
    const uint8_t saved = screen.CurrentAttr;
    screen.CurrentAttr = attr;
    tk::ScrollRect(0, row - 1, ViewColumns() - 1, row - 1, tk::ScrollClear);
    screen.CurrentAttr = saved;
}

bool IsExtendedKey(uint16_t key, uint8_t scan)
{
    const uint8_t character = key & 0xFF;
    return (character == 0 || character == 0xE0) && (key >> 8) == scan;
}

bool IsEscKey(uint16_t key)
{
    return (key & 0xFF) == 0x1B;
}

ViewScreen::ViewScreen()
    : m_columns(ViewColumns())
    , m_rows(ViewRows())
    , m_attr(tk::Screen().CurrentAttr)
{
    tk::HideMouse();
    m_cells.resize(tk::RectBufferSize(1, 1, m_columns, m_rows));
    tk::SaveRect(1, 1, m_columns, m_rows, m_cells);
}

void ViewScreen::Restore()
{
    if (m_restored)
        return;
    m_restored = true;
    tk::RestoreRect(1, 1, m_columns, m_rows, m_cells);
    tk::Screen().CurrentAttr = m_attr;
    tk::ShowMouse();
}

void ShowFileOpenError(std::string_view path)
{
    pc::PathString context = "Datei ";
    context += path;
    context += " öffnen"_cp437;
    tk::ShowDosError(context);
}

// ---- Text viewer ----

std::string TextLineForDisplay(std::string_view raw, bool cut, bool utf8)
{
    std::string line;
    bool ascii = std::all_of(
        raw.begin(), raw.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (utf8 && !ascii)
        line = DecodeUtf8Line(cut ? WithoutCutSequence(raw) : raw);
    else
        line.assign(raw);
    if (line.size() > TextLineLimit)
        line.resize(TextLineLimit);
    ExpandTabs(line);
    return line;
}

void ExpandTabs(std::string& line)
{
    for (size_t tab = line.find('\t'); tab != std::string::npos; tab = line.find('\t', tab)) {
        const size_t d = tab + 1; // 1-based, as the columns count
        const size_t blanks = (d - 1) / 8 * 8 + 9 - d;
        line.replace(tab, 1, blanks, ' ');
        if (line.size() > TextLineLimit)
            line.resize(TextLineLimit);
        tab += blanks;
    }
}

bool OpenTextFile(std::string_view path)
{
    CloseTextFile();
    auto opened = pc::DosOpen(path, pc::DosOpenRead);
    if (opened.Failed())
        return false;
    auto& t = g_viewers.Text;
    t = {};
    t.Open = true;
    t.Handle = opened.Value;
    t.Path = path;
    t.Buffer.resize(TextReadSize);
    if (Fill(t)) {
        const std::string_view start(t.Buffer.data(), t.BufferLength);
        t.Utf8 = LooksLikeUtf8(start, t.BufferLength < TextReadSize);
    }
    t.AtEnd = !HasMore(t);
    return true;
}

void CloseTextFile()
{
    auto& t = g_viewers.Text;
    if (t.Open)
        pc::DosClose(t.Handle);
    t.Open = false;
}

void DrawTextHeader()
{
    auto& screen = tk::Screen();
    const int columns = ViewColumns();
    FillViewRow(1, HeaderAttr);
    std::string header = "<Bild\x18\x19>  <Esc>=Ende [TextViewer] ";
    header += g_viewers.Text.Path.View();
    screen.CurrentAttr = HeaderAttr;
    tk::WriteAt(1, 1, std::string_view(header).substr(0, static_cast<size_t>(columns)));
}

void ShowTextPage()
{
    auto& t = g_viewers.Text;
    const int columns = ViewColumns();
    const int rows = ViewRows();
    tk::Screen().CurrentAttr = PageAttr;
    tk::ScrollRect(0, 1, columns - 1, rows - 1, tk::ScrollClear);
    RememberPageStart(t);
    std::string raw;
    for (int row = 2; row <= rows && !t.AtEnd; ++row) {
        bool cut = false;
        if (!ReadRawLine(t, raw, t.Utf8 ? Utf8LineBytes : TextLineLimit, cut))
            break;
        const std::string line = TextLineForDisplay(raw, cut, t.Utf8);
        tk::WriteAt(1, row, std::string_view(line).substr(0, static_cast<size_t>(columns)));
        t.AtEnd = !HasMore(t);
    }
}

bool TextPageDown()
{
    auto& t = g_viewers.Text;
    if (t.AtEnd)
        return false;
    t.FirstLine += ViewRows() - 1;
    ShowTextPage();
    return true;
}

bool TextPageUp()
{
    auto& t = g_viewers.Text;
    if (t.FirstLine <= 0)
        return false;
    t.FirstLine = std::max<int64_t>(0, t.FirstLine - (ViewRows() - 1));
    SeekToLine(t, t.FirstLine);
    t.AtEnd = !HasMore(t);
    ShowTextPage();
    return true;
}

void TextViewer(std::string_view path)
{
    if (!OpenTextFile(path)) {
        ShowFileOpenError(path);
        return;
    }
    ViewScreen saved;
    DrawTextHeader();
    ShowTextPage();
    for (;;) {
        const uint16_t key = pc::ReadKey();
        if (IsEscKey(key))
            break;
        if (IsExtendedKey(key, ScanPgDn))
            TextPageDown();
        else if (IsExtendedKey(key, ScanPgUp))
            TextPageUp();
    }
    saved.Restore();
    CloseTextFile();
}

// ---- ANSI viewer ----

void AnsiViewer(std::string_view path)
{
    auto opened = pc::DosOpen(path, pc::DosOpenRead);
    if (opened.Failed()) {
        ShowFileOpenError(path);
        return;
    }
    ViewScreen saved;
    auto& screen = tk::Screen();
    const int columns = ViewColumns();
    const int rows = ViewRows();
    const tk::ConsoleRect saved_window = screen.ConsoleWindow;
    screen.CurrentAttr = PageAttr;
    tk::ScrollRect(0, 0, columns - 1, rows - 1, tk::ScrollClear);
    FillViewRow(rows, HeaderAttr);
    std::string status = "<Taste>=weiter <RET>=Zeile <Esc>=Ende [AnsiViewer] ";
    status += path;
    screen.CurrentAttr = HeaderAttr;
    tk::WriteAt(1, rows, std::string_view(status).substr(0, static_cast<size_t>(columns)));

    // The file's screens scroll above the status row.
    tk::SetWindow(1, 1, columns, rows - 1);
    screen.CurrentAttr = PageAttr;
    tk::AnsiGotoXY(1, 1);
    if (!WriteAnsiFile(opened.Value, rows - 1))
        pc::ReadKey();

    screen.ConsoleWindow = saved_window;
    saved.Restore();
    pc::DosClose(opened.Value);
}

} // namespace fm
