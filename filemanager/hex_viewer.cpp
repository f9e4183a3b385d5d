/*
 * Shows a file as pages of 16-byte lines, hexadecimal beside characters, and searches it for text
 * or byte values. HexViewer opens the file, takes over the screen and runs the key loop until Esc.
 * The open file, page offset and pattern live in one shared state, so a page is turned by changing
 * Offset and calling DrawHexPage, which reads the block afresh. Page and search use the same file
 * handle, so both seek before they read. Row 1 holds the title, row 2 the status or prompt, and
 * the page begins on row 3.
 */
#include "filemanager/hex_viewer.h"

#include "filemanager/viewers.h"
#include "platform/pc/backend.h"
#include "platform/cp437.h"
#include "platform/dos/dos.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/timer.h"
#include "toolkit/hex.h"
#include "toolkit/screen.h"
#include "toolkit/strings.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace fm {

namespace {
    HexViewerState g_hex;

    constexpr uint8_t ScreenAttr = 0x70;
    constexpr uint8_t TitleAttr = 0x9F;
    constexpr uint8_t StatusAttr = 0x4F;
    constexpr uint8_t PromptAttr = 0x1F;
    constexpr uint8_t SeparatorAttr = 0x7C;
    constexpr uint8_t MatchAttr = 0x4F;
    constexpr char Separator = '\xB3';

    // The search shows its position once a frame and asks the terminal for keys this
    // often: asking costs a system call and, when nothing was typed, a short sleep.
    constexpr int64_t FrameMs = 16;
    constexpr int64_t InputPollMs = 40;

    // Columns of a line, for an offset column of digits digits: the hexadecimal field of
    // byte i, the character of byte i, and the two separators.
    int HexColumn(int digits, int i)
    {
        // Columns count from 1 and must follow the layout HexLine builds: the digits, a colon and
        // two blanks, then three cells per byte. With 8 digits byte 0 stands at 12 and byte 15 at
        // 57.
        return digits + 4 + 3 * i;
    }
    int CharColumn(int digits, int i)
    {
        // From byte 8 on, the separator in the middle shifts the characters by one: with 8 digits
        // byte 7 is at 69, the separator at 70 and byte 8 at 71.
        return digits + 54 + i + (i >= 8 ? 1 : 0);
    }
    int FirstSeparatorColumn(int digits)
    {
        return digits + 27;
    }
    int SecondSeparatorColumn(int digits)
    {
        return digits + 62;
    }

    // Zero counts as one digit; 256 is shifted to 16, 1 and 0 and gives three.
    int HexDigitsOf(uint64_t value)
    {
        int digits = 1;
        while (value >>= 4)
            ++digits;
        return digits;
    }

    std::string DecimalText(int64_t value)
    {
        return std::to_string(value);
    }

    void WriteRow(int row, uint8_t attr, std::string_view text)
    {
        // The whole row is filled first, so a shorter text leaves nothing of the last one.
        FillViewRow(row, attr);
        auto& screen = tk::Screen();
        const uint8_t saved = screen.CurrentAttr;
        screen.CurrentAttr = attr;
        tk::WriteAt(1, row, text.substr(0, static_cast<size_t>(ViewColumns())));
        screen.CurrentAttr = saved;
    }

    // One line of the page: 16 bytes from line_offset, of which those at or beyond the
    // file's size are shown as "--" and a blank.
    std::string HexLine(int64_t line_offset, const uint8_t* bytes)
    {
        const auto& h = g_hex;
        std::string line = HexOffsetText(static_cast<uint64_t>(line_offset), h.OffsetDigits);
        line += ":  ";
        std::string characters;
        for (int i = 0; i < 16; ++i) {
            // Decided by the file's size, not by the block's content: a zero byte in the file
            // shows as "00", a place past the end as "--".
            const bool inside = line_offset + i < h.Size;
            if (inside)
                line += tk::HexByte(bytes[i]).View();
            else
                line += "--";
            line += i == 7 ? Separator : ' ';
            characters += inside ? static_cast<char>(bytes[i]) : ' ';
            if (i == 7)
                characters += Separator;
        }
        line += "  ";
        line += characters;
        return line;
    }

    // Gives the bytes of a match that lie on the page the match colour in both parts.
    void HighlightMatch(int64_t match, size_t length)
    {
        const auto& h = g_hex;
        for (size_t k = 0; k < length; ++k) {
            // Relative to the page, so a match running over the page's end is coloured just as far
            // as it is visible. With 8 digits and Offset 0, the byte at 35 lies on row 5, its
            // digits at column 21 and its character at 65.
            const int64_t at = match + static_cast<int64_t>(k) - h.Offset;
            if (at < 0 || at >= h.BlockSize)
                continue;
            const int row = 3 + static_cast<int>(at / 16);
            const int i = static_cast<int>(at % 16);
            tk::SetAttrRun(HexColumn(h.OffsetDigits, i), row, MatchAttr, 2);
            tk::SetAttrRun(CharColumn(h.OffsetDigits, i), row, MatchAttr, 1);
        }
    }

    bool IsHexDigit(uint8_t c)
    {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
    }

    // Expects a character IsHexDigit has accepted; "b" gives 11.
    int HexDigitValue(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        return (tk::UpperChar(c) - 'A') + 10;
    }

    // Row 2 while the pattern is typed: the prompt and as much of the end of the input as
    // the row holds.
    void EchoPattern(std::string_view prompt, std::string_view typed)
    {
        const size_t room = static_cast<size_t>(ViewColumns()) - prompt.size();
        std::string row(prompt);
        // The end of the input is kept, so the characters typed last stay in view. The row must be
        // wider than the prompt, as room is unsigned.
        row += typed.size() > room ? typed.substr(typed.size() - room) : typed;
        WriteRow(2, PromptAttr, row);
    }

    // Reads the pattern on row 2 until Enter: text, or hexadecimal digits in pairs.
    std::string ReadPattern(bool hex)
    {
        const std::string_view prompt = hex ? "Hex-Code: " : "ASCII-Code: ";
        std::string typed;
        // Counts the digits without the blanks that typed holds between pairs.
        size_t digits = 0;
        EchoPattern(prompt, typed);
        for (;;) {
            const uint16_t key = pc::ReadKey();
            const auto c = static_cast<uint8_t>(key & 0xFF);
            // The one way out. Esc is ignored in both modes, so giving up means Enter on an empty
            // line.
            if (c == 0x0D)
                break;
            if (c == 0x08) {
                // "4D " loses its blank and the D, leaving "4" with one digit; the next digit
                // completes the pair again.
                if (hex && !typed.empty() && typed.back() == ' ')
                    typed.pop_back(); // the blank behind a pair goes with its digit
                if (!typed.empty()) {
                    typed.pop_back();
                    if (hex)
                        --digits;
                }
            } else if (hex) {
                // Two digits per byte, so both modes end at HexPatternLimit bytes, the room
                // ScanForPattern's buffer has beside a full read.
                if (!IsHexDigit(c) || digits == 2 * HexPatternLimit)
                    continue;
                typed += static_cast<char>(c);
                if (++digits % 2 == 0)
                    typed += ' ';
            } else {
                if (c < 0x20 || typed.size() == HexPatternLimit)
                    continue;
                typed += static_cast<char>(c);
            }
            EchoPattern(prompt, typed);
        }
        return hex ? BytesFromHexText(typed) : typed;
    }

    void ShowScanPosition(int64_t offset)
    {
        std::string text = "Suche ... ";
        text += HexOffsetText(static_cast<uint64_t>(offset), g_hex.OffsetDigits);
        WriteRow(2, PromptAttr, text);
    }

    // During the scan: the position on row 2 once a frame, the terminal asked for keys
    // now and then.
    void PaceScan(int64_t offset)
    {
        auto& h = g_hex;
        const int64_t now = pc::MonotonicMs();
        if (now - h.LastStatusShown >= FrameMs) {
            ShowScanPosition(offset);
            h.LastStatusShown = now;
            pc::PresentIfDue();
        }
        if (now - h.LastInputPoll >= InputPollMs) {
            // Takes in what the terminal sent; the scan loop then finds it through KeysWaiting.
            pc::CheckKey();
            // Read anew instead of taken from now, so the time the check itself took does not
            // count towards the next interval.
            h.LastInputPoll = pc::MonotonicMs();
        }
    }

    // Waits for Esc (true) or N (false) at a match.
    bool WaitAtMatch()
    {
        for (;;) {
            const uint16_t key = pc::ReadKey();
            if (IsEscKey(key))
                return true;
            if (tk::UpperChar(static_cast<char>(key & 0xFF)) == 'N')
                return false;
        }
    }

    // Searches from the start of the file and shows every match in turn. When nothing was
    // found the page the user had comes back.
    void SearchAndShow(int64_t remembered)
    {
        auto& h = g_hex;
        bool found = false;
        int64_t from = 0;
        for (;;) {
            const HexScanResult result = ScanForPattern(from);
            // The end of the file and a cancel are treated alike: the last page shown stays.
            if (result.End != HexScanEnd::Found)
                break;
            found = true;
            // Rounds down to a page boundary counted from the file's start. With 23 lines a page
            // has 368 bytes, so a match at 1000 shows the page from 736.
            h.Offset = result.Offset / h.BlockSize * h.BlockSize;
            DrawHexPage();
            // After the page, whose drawing would overwrite the colour.
            HighlightMatch(result.Offset, h.Pattern.size());
            std::string text = "Ofs: ";
            text += HexOffsetText(static_cast<uint64_t>(result.Offset), h.OffsetDigits);
            text += ", <Esc>=Abbruch <N>=weitersuchen";
            HexStatus(text);
            const bool stop = WaitAtMatch();
            HexStatus("");
            if (stop)
                break;
            // Every match counts, also one that overlaps the last.
            from = result.Offset + 1;
        }
        if (!found) {
            // HexSearch has set Offset to 0 by now, so it must be put back even if no other page
            // was drawn.
            h.Offset = remembered;
            DrawHexPage();
        }
    }
} // namespace

HexViewerState& HexView()
{
    return g_hex;
}

void ResetHexViewer()
{
    // Before the state is cleared, or the open handle would be lost.
    CloseHexFile();
    g_hex = {};
}

// Treats digits as a minimum and widens it when the value needs more; the result has at least 8.
// 0x123456789 needs nine: "1" from the upper half, then "23456789". More than 16 digits must not
// be asked for.
std::string HexOffsetText(uint64_t value, int digits)
{
    digits = std::max(digits, HexDigitsOf(value));
    if (digits <= 8)
        return tk::HexLong(static_cast<uint32_t>(value)).Str();
    std::string high = tk::HexLong(static_cast<uint32_t>(value >> 32)).Str();
    return high.substr(high.size() - static_cast<size_t>(digits - 8))
        + tk::HexLong(static_cast<uint32_t>(value)).Str();
}

// Pairs digits and skips everything else, so blanks do not matter. A single digit at the end is
// dropped: "4D 5" gives the one byte 4D.
std::string BytesFromHexText(std::string_view typed)
{
    std::string bytes;
    int high = -1;
    for (char c : typed) {
        if (!IsHexDigit(static_cast<uint8_t>(c)))
            continue;
        if (high < 0) {
            high = HexDigitValue(c);
        } else {
            bytes += static_cast<char>(high * 16 + HexDigitValue(c));
            high = -1;
        }
    }
    return bytes;
}

bool OpenHexFile(std::string_view path, int lines)
{
    // Only one file is open at a time. When the open fails, the state therefore holds none.
    CloseHexFile();
    auto opened = pc::DosOpen(path, pc::DosOpenRead);
    if (opened.Failed())
        return false;
    auto& h = g_hex;
    h.Open = true;
    h.Handle = opened.Value;
    h.Path = path;
    // At least one line keeps BlockSize at 16 or more; SearchAndShow divides by it.
    h.Lines = std::max(1, lines);
    h.BlockSize = h.Lines * 16;
    h.Block.assign(static_cast<size_t>(h.BlockSize), 0);
    h.Offset = 0;
    auto end = pc::DosSeek(h.Handle, 0, pc::DosSeekEnd);
    // If the size cannot be found the file counts as empty, and its page shows "--" throughout.
    h.Size = end.Failed() ? 0 : end.Value;
    // The width follows the last offset, not the size: 4 GB exactly still fits 8 digits, one byte
    // more takes 9. It stays fixed while the file is open, so the columns do not move.
    h.OffsetDigits = h.Size > 0 ? std::max(8, HexDigitsOf(static_cast<uint64_t>(h.Size - 1))) : 8;
    return true;
}

// May be called again at no cost: the flag lets the handle be closed once.
void CloseHexFile()
{
    if (g_hex.Open)
        pc::DosClose(g_hex.Handle);
    g_hex.Open = false;
}

void DrawHexTitle()
{
    const auto& h = g_hex;
    std::string title = "[HEXDISP]: ";
    title += h.Path.View();
    title += "  ";
    // The size appears twice: 300 bytes read "0000012Ch, 300 Bytes".
    title += HexOffsetText(static_cast<uint64_t>(h.Size));
    title += "h, ";
    title += DecimalText(h.Size);
    title += " Bytes";
    WriteRow(1, TitleAttr, title);
}

void ShowHexKeys()
{
    HexStatus("<Esc>=Ende <S>=Suchen <PgDn>,<PgUp>,<Home>,<End>=blättern"_cp437);
}

void DrawHexPage()
{
    auto& h = g_hex;
    // The last page may be read only in part; zeroing keeps bytes of the page before out of the
    // block.
    std::fill(h.Block.begin(), h.Block.end(), 0);
    // Needed each time, as earlier pages and searches have moved the file position.
    pc::DosSeek(h.Handle, h.Offset, pc::DosSeekStart);
    pc::DosRead(h.Handle, h.Block.data(), static_cast<uint16_t>(h.BlockSize));
    auto& screen = tk::Screen();
    const uint8_t saved = screen.CurrentAttr;
    screen.CurrentAttr = ScreenAttr;
    for (int line = 0; line < h.Lines; ++line) {
        const int row = 3 + line;
        tk::WriteAt(
            1, row, HexLine(h.Offset + line * 16, &h.Block[static_cast<size_t>(line) * 16]));
        // The separators were written with the line in the page's colour and are recoloured
        // afterwards.
        tk::SetAttrRun(FirstSeparatorColumn(h.OffsetDigits), row, SeparatorAttr, 1);
        tk::SetAttrRun(SecondSeparatorColumn(h.OffsetDigits), row, SeparatorAttr, 1);
    }
    screen.CurrentAttr = saved;
}

void HexStatus(std::string_view text)
{
    WriteRow(2, StatusAttr, text);
}

// Finds the first match at or after from, reading in large blocks. An empty pattern or a start
// outside the file ends at once as EndOfFile. The result's Offset counts from the file's start.
HexScanResult ScanForPattern(int64_t from)
{
    auto& h = g_hex;
    const size_t length = h.Pattern.size();
    if (length == 0 || from < 0 || from >= h.Size)
        return { .End = HexScanEnd::EndOfFile };
    const auto* pattern = reinterpret_cast<const uint8_t*>(h.Pattern.data());
    // Refers to the bytes of h.Pattern without copying them, so the pattern must stay unchanged
    // during the scan.
    const std::boyer_moore_horspool_searcher searcher(pattern, pattern + length);
    // Room for one full read behind the bytes carried over, which are fewer than HexPatternLimit.
    h.SearchBuffer.resize(HexSearchReadSize + HexPatternLimit);
    uint8_t* buffer = h.SearchBuffer.data();
    pc::DosSeek(h.Handle, from, pc::DosSeekStart);
    int64_t base = from; // the file offset of buffer[0]
    size_t kept = 0;
    ShowScanPosition(from);
    h.LastStatusShown = pc::MonotonicMs();
    for (;;) {
        // Other keys are taken and dropped, so they do not reach the viewer later.
        if (pc::KeysWaiting() > 0 && IsEscKey(pc::ReadKey()))
            return { .End = HexScanEnd::Cancelled };
        PaceScan(base + static_cast<int64_t>(kept));
        // The file position is base + kept here, so the new bytes join those carried over without
        // a gap.
        auto got = pc::DosRead(h.Handle, buffer + kept, static_cast<uint16_t>(HexSearchReadSize));
        if (got.Failed() || got.Value == 0)
            return { .End = HexScanEnd::EndOfFile };
        // Only what lies within the size the viewer knows is searched.
        const size_t filled = static_cast<size_t>(
            std::min<int64_t>(static_cast<int64_t>(kept + got.Value), h.Size - base));
        const uint8_t* hit = std::search(buffer, buffer + filled, searcher);
        if (hit != buffer + filled)
            return { .End = HexScanEnd::Found, .Offset = base + (hit - buffer) };
        // One byte less than the pattern is carried over, so a match across two reads is found and
        // none is found twice. With a pattern of 4 and 100 bytes filled, 3 stay, base grows by 97,
        // and the next read starts at byte 100.
        const size_t keep = std::min(length - 1, filled);
        // memmove, since the two ranges may overlap when little was read.
        std::memmove(buffer, buffer + filled - keep, keep);
        base += static_cast<int64_t>(filled - keep);
        kept = keep;
        if (base + static_cast<int64_t>(kept) >= h.Size)
            return { .End = HexScanEnd::EndOfFile };
    }
}

void HexSearch()
{
    auto& h = g_hex;
    const int64_t remembered = h.Offset;
    WriteRow(2, PromptAttr, "<A>=ASCII <H>=HEX: ");
    bool hex = false;
    for (;;) {
        const char c = tk::UpperChar(static_cast<char>(pc::ReadKey() & 0xFF));
        if (c == 'A' || c == 'H') {
            hex = c == 'H';
            break;
        }
    }
    // SearchAndShow starts at the beginning of the file, wherever the user was; remembered leads
    // back.
    h.Offset = 0;
    h.Pattern = ReadPattern(hex);
    ShowHexKeys();
    // The page is still on the screen, so restoring the offset is enough.
    if (h.Pattern.empty()) {
        h.Offset = remembered;
        return;
    }
    SearchAndShow(remembered);
    ShowHexKeys();
}

void HexViewer(int last_row, std::string_view path)
{
    // Rows 1 and 2 are taken: with last_row 24, 23 lines fill rows 3 to 25.
    if (!OpenHexFile(path, last_row - 1)) {
        ShowFileOpenError(path);
        return;
    }
    auto& h = g_hex;
    // Created before the screen is cleared, for Restore at the end.
    ViewScreen saved;
    auto& screen = tk::Screen();
    screen.CurrentAttr = ScreenAttr;
    tk::ScrollRect(0, 0, ViewColumns() - 1, ViewRows() - 1, tk::ScrollClear);
    DrawHexTitle();
    DrawHexPage();
    ShowHexKeys();
    for (;;) {
        const uint16_t key = pc::ReadKey();
        if (IsEscKey(key))
            break;
        if (tk::UpperChar(static_cast<char>(key & 0xFF)) == 'S') {
            HexSearch();
        } else if (IsExtendedKey(key, ScanHome)) {
            h.Offset = 0;
            DrawHexPage();
        } else if (IsExtendedKey(key, ScanEnd)) {
            // The page ends with the file's last byte and need not begin on a multiple of 16: 1000
            // bytes with a page of 368 start at 632. A shorter file starts at 0.
            h.Offset = std::max<int64_t>(0, h.Size - h.BlockSize);
            DrawHexPage();
        } else if (IsExtendedKey(key, ScanPgDn)) {
            // Turns only while bytes lie beyond the page, so Offset stays inside the file.
            if (h.Offset + h.BlockSize < h.Size) {
                h.Offset += h.BlockSize;
                DrawHexPage();
            }
        } else if (IsExtendedKey(key, ScanPgUp)) {
            // Stops at the start: from 100, a page of 368 leads to 0.
            h.Offset = std::max<int64_t>(0, h.Offset - h.BlockSize);
            DrawHexPage();
        }
    }
    saved.Restore();
    CloseHexFile();
}

} // namespace fm
