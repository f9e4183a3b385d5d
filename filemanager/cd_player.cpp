/*
 * Runs an audio CD player on a screen laid out by an ANSI template. Feeding the template to the
 * ANSI writer records where the value fields and mouse buttons lie; then a loop turns mouse and
 * keyboard input into key codes for PlayerKey or, when nothing waits, polls the drive in
 * PlayerIdleStep and sleeps. All of them share the one g_player record: the last Q channel
 * reading, the times derived from it, the door and disc flags and the saved screen. The disc must
 * be opened before its texts are looked up, and the template fed before a field can be drawn.
 */
#include "filemanager/cd_player.h"

#include "filemanager/startup.h"
#include "platform/cp437.h"
#include "platform/pc/backend.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/timer.h"
#include "toolkit/ansi.h"
#include "toolkit/dialogs.h"
#include "toolkit/input.h"
#include "toolkit/resources.h"
#include "toolkit/screen.h"
#include "toolkit/strings.h"

#include <cmath>

namespace fm {

namespace {
    // Lives as long as the program, so RunCdPlayer clears the fields, the digit size and the
    // buttons itself before it feeds the template again.
    PlayerState g_player;

    constexpr size_t TemplateLimit = 4000;
    constexpr uint8_t EndOfFile = 0x1A;
    constexpr uint8_t KeyPrevious = 0xFB, KeyBack = 0xFC, KeyForward = 0xFD, KeyNext = 0xFE;
    constexpr uint8_t KeyEsc = 0x1B;

    // Two neighbouring template bytes that make a button, and the key code a click on it gives.
    struct ButtonPair {
        uint8_t First, Second, Key;
    };
    // The index here is also the index in PlayerState::Buttons, so both arrays need the same
    // length and order.
    constexpr std::array<ButtonPair, 9> ButtonPairs { {
        { 0xDB, 0xDB, 'S' },
        { 0x7C, 0x7C, ' ' },
        { 0x7C, 0x3C, KeyPrevious },
        { 0x3C, 0x3C, KeyBack },
        { 0x10, 0x10, 'P' },
        { 0x3E, 0x3E, KeyForward },
        { 0x3E, 0x7C, KeyNext },
        { 0x1E, 0x1F, 'O' },
        { 0xF0, 0xF0, KeyEsc },
    } };

    // Row n holds the left and right halves of digit n; WideDigits indexes by digit, so the rows
    // must stay in the order 0 to 9.
    constexpr std::array<std::array<uint8_t, 2>, 10> WideDigitGlyphs { {
        { 0x80, 0x81 },
        { 0x82, 0x83 },
        { 0x85, 0x86 },
        { 0x87, 0x88 },
        { 0x89, 0x8A },
        { 0x8B, 0x8C },
        { 0x8F, 0x90 },
        { 0x91, 0x92 },
        { 0x95, 0x96 },
        { 0x97, 0x98 },
    } };

    // The field a letter names, -1 for none; the letters of the fields with a width.
    int FieldOf(char upper)
    {
        // Expects a letter already upper-cased. The difference between "b" and "B" is lost here,
        // so FeedPlayerTemplate looks at the raw letter for it.
        switch (upper) {
        case 'P': return FieldP;
        case 'A': return FieldA;
        case 'G': return FieldG;
        case 'T': return FieldT;
        case 'S': return FieldS;
        case 'C': return FieldC;
        case '1': return Field1;
        case 'L': return FieldL;
        case 'B': return FieldB;
        case 'D': return FieldD;
        case 'V': return FieldV;
        default: return -1;
        }
    }
    bool TakesWidth(int field)
    {
        // After the letter of any other field a digit is ordinary template text and stays on the
        // screen.
        return field == Field1 || field == FieldL || field == FieldB || field == FieldD || field == FieldV;
    }
    int DefaultWidth(int field) { return field == FieldV ? 6 : 20; }

    const TemplateField& Field(int f) { return g_player.Fields[static_cast<size_t>(f)]; }

    // Writes text at a field in its attribute; an absent field is never drawn.
    void WriteField(int f, std::string_view text)
    {
        const TemplateField& field = Field(f);
        if (!field.Present)
            return;
        tk::ScreenState& screen = tk::Screen();
        // The attribute is put back afterwards, because the ANSI writer and the other drawing code
        // work with the same current attribute.
        const uint8_t saved = screen.CurrentAttr;
        screen.CurrentAttr = field.Attr;
        tk::WriteAt(field.Column, field.Row, text);
        screen.CurrentAttr = saved;
    }

    // Minutes are in bits 16 to 23 and seconds in bits 8 to 15; the low byte is dropped. 0x033B10
    // gives "03:59".
    std::string MinutesSeconds(uint32_t address)
    {
        std::string text(TwoDigits(static_cast<int>(address >> 16 & 0xFF)).View());
        text += ':';
        text += TwoDigits(static_cast<int>(address >> 8 & 0xFF)).View();
        return text;
    }

    // The same layout as in MinutesSeconds, as one number for the bars: 0x033B10 gives 3 * 60 + 59
    // = 239.
    int AddressSeconds(uint32_t address) { return static_cast<int>((address >> 16 & 0xFF) * 60 + (address >> 8 & 0xFF)); }

    // 0x25 gives 2 * 10 + 5 = 25.
    uint8_t FromBcd(uint8_t b) { return static_cast<uint8_t>((b >> 4) * 10 + (b & 0x0F)); }

    bool DoorBit() { return DeviceStatus(CdAudio().CdDrive) & 1; }

    // ProgressBar skips a call that repeats the last total and value, whichever bar it was for.
    // The two totals differ so that the second bar is drawn too; with equal totals its call would
    // be skipped.
    void ResetBars()
    {
        const TemplateField& b = Field(FieldB);
        const TemplateField& d = Field(FieldD);
        if (b.Present)
            ProgressBar(b.Column, b.Row, b.Width, 1000, 0, b.Attr);
        if (d.Present)
            ProgressBar(d.Column, d.Row, d.Width, 100, 0, d.Attr);
    }

    void SendPlayerVolume()
    {
        // The volume stays within 0 to 250, so it fits a byte; all four channels get the same
        // value.
        const uint8_t v = static_cast<uint8_t>(g_player.PlayerVolume);
        SetVolume(v, v, v, v);
    }

    // The state shown comes from asking the drive again, so when playing did not start the field
    // says STOP and Playing is false.
    void StartPlaying()
    {
        PlayFrom(g_player.ShownTrack);
        ShowPlayerState(4 * AudioBusy());
    }

    // A disc just read again: everything shown starts afresh from track 1.
    void TakeNewDisc()
    {
        ResetDrive();
        // The count may be a negative error code here; LoadDiscInfo, which must come next, turns
        // that into 0 tracks.
        g_player.TrackCount = OpenAudioCd();
        LoadDiscInfo();
        ReadQChannel(g_player.Q);
    }

    // How long the loop may sleep: until the shown second changes while playing, else
    // a short while, so a disc put in or taken out is seen.
    int64_t IdleTimeout()
    {
        if (!g_player.Playing || g_player.NoDisc)
            return 500;
        // A second has 75 frames. At frame 60 there are 15 left, 15 * 1000 / 75 + 1 = 201 ms, just
        // past the change of second.
        const int frame = g_player.Q[4] % 75;
        return std::max<int64_t>(5, (75 - frame) * 1000 / 75 + 1);
    }

    // Left button held: the volume bar's halves repeat their step, a button lights up
    // until it is let go and then gives its key. 0 when nothing is hit.
    uint8_t MouseKey()
    {
        if (tk::Input().MouseButtons != 1)
            return 0;
        const TemplateField& v = Field(FieldV);
        if (v.Present) {
            const int h = v.Width;
            // The bar grows upwards from its row. With row 20 and height 6, rows 17 to 20 lower
            // the volume and rows 14 to 16 raise it; row 17 is in both rectangles and goes to the
            // first test.
            if (tk::MouseInRect(v.Column, v.Row - h / 2, v.Column + 3, v.Row)) {
                // Sets the pace of the repeat: without the pause a held button would run through
                // the whole range at once.
                pc::Delay(100);
                return '-';
            }
            if (tk::MouseInRect(v.Column, v.Row - h, v.Column + 3, v.Row - h / 2)) {
                pc::Delay(100);
                return '+';
            }
        }
        for (const PlayerButton& button : g_player.Buttons) {
            if (!tk::MouseInRect(button.Column, button.Row, button.Column + 1, button.Row))
                continue;
            // The pointer is hidden before the cells are saved, or its image could be saved and
            // put back with them.
            tk::HideMouse();
            std::vector<uint8_t> cells(tk::RectBufferSize(button.Column, button.Row, button.Column + 1, button.Row));
            tk::SaveRect(button.Column, button.Row, button.Column + 1, button.Row, cells);
            tk::SetAttrRun(button.Column, button.Row, 0x0F, 2);
            // Sleeps until the next input event instead of polling, so the times and bars stand
            // still while a button is held.
            while (tk::Input().MouseButtons == 1)
                pc::ActiveBackend().WaitInput(-1);
            tk::RestoreRect(button.Column, button.Row, button.Column + 1, button.Row, cells);
            tk::ShowMouse();
            return button.Key;
        }
        return 0;
    }

    // A waiting key, upper-cased, with the extended keys the player knows turned into its
    // own codes; Alt+E and Alt+C open their dialogs here. 0 for no key.
    uint8_t KeyboardKey()
    {
        const uint16_t code = pc::ReadKey();
        const uint8_t c = static_cast<uint8_t>(code & 0xFF);
        // Ordinary characters, Esc among them, leave here; a low byte of 0 marks an extended key,
        // told apart by the high byte.
        if (c != 0)
            return static_cast<uint8_t>(tk::UpperChar(static_cast<char>(c)));
        switch (code >> 8) {
        case 0x12: // Alt+E: the texts of the disc in the drive, as one not yet catalogued
            g_player.Texts.Count = -1;
            EditCdTexts(g_player.Texts.Id, g_player.Texts.Title, g_player.Texts.Count,
                g_player.Texts.Records);
            return 0;
        case 0x2E: // Alt+C
            CdCatalogueDialog();
            return 0;
        case 0x73: return KeyPrevious; // Ctrl+Left
        case 0x74: return KeyNext; // Ctrl+Right
        case 0x4B: return KeyBack; // Left
        case 0x4D: return KeyForward; // Right
        default: return 0;
        }
    }
} // namespace

PlayerState& Player() { return g_player; }

void ResetPlayer() { g_player = PlayerState {}; }

// 7 gives " 7" and then "07"; a number of three digits keeps its first two.
pc::ShortString<2> TwoDigits(int n)
{
    pc::ShortString<127> text = tk::IntToStr(n, 2);
    if (!text.Empty() && text[0] == ' ')
        text[0] = '0';
    return pc::ShortString<2>(text.View().substr(0, 2));
}

// Each digit takes two cells, so 42 gives four characters. n must not be negative: a minus sign
// has no row in the glyph table.
pc::ShortString<4> WideDigits(int n)
{
    pc::ShortString<4> wide;
    const pc::ShortString<2> digits = TwoDigits(n);
    for (char digit : digits.View()) {
        const auto& glyphs = WideDigitGlyphs[static_cast<size_t>(digit - '0')];
        wide += static_cast<char>(glyphs[0]);
        wide += static_cast<char>(glyphs[1]);
    }
    return wide;
}

void FeedPlayerTemplate(std::string_view bytes)
{
    bytes = bytes.substr(0, TemplateLimit);
    // Without an end mark find gives npos, and the minimum is then the whole text.
    const size_t end = std::min(bytes.size(), bytes.find(static_cast<char>(EndOfFile)));
    size_t i = 0;
    auto at = [&](size_t k) { return static_cast<uint8_t>(bytes[k]); };
    while (i < end) {
        if (bytes[i] == '$') {
            // The "$" goes through the ANSI writer like any character, so wherever the writer puts
            // it is known without working out cursor movements here.
            tk::AnsiPutChar('$');
            ++i;
            if (i >= end)
                break;
            const char raw = bytes[i];
            const int f = FieldOf(tk::UpperChar(raw));
            // i already stands on the letter, so the next round handles it as plain text. In "$$P"
            // the second "$" therefore still starts a field.
            if (f < 0)
                continue; // no field: the letter stays as it is
            if (raw == 'b')
                g_player.WideDigits = true;
            else if (raw == 'B')
                g_player.WideDigits = false;
            TemplateField field;
            field.Present = true;
            // The writer has moved on by one, so one column back is the cell of the "$"; the value
            // will be written over it. The attribute is the template's colour at this point.
            field.Column = tk::AnsiCol() - 1;
            field.Row = tk::AnsiRow();
            field.Attr = tk::Screen().CurrentAttr;
            tk::AnsiPutChar(' ');
            ++i;
            if (TakesWidth(f)) {
                int width = 0, digits = 0;
                // Digits and blanks are replaced by blanks on the screen. Blanks do not end the
                // number, so "$L 3 0" gives 30; reading stops after the second digit or at any
                // other character.
                while (i < end && digits < 2) {
                    if (bytes[i] == ' ') {
                        tk::AnsiPutChar(' ');
                    } else if (bytes[i] >= '0' && bytes[i] <= '9') {
                        width = width * 10 + (bytes[i] - '0');
                        ++digits;
                        tk::AnsiPutChar(' ');
                    } else {
                        break;
                    }
                    ++i;
                }
                // Only a single "0" means 10 for the volume bar; "$V00" falls through to the
                // default of 6.
                if (f == FieldV && digits == 1 && width == 0)
                    width = 10;
                field.Width = digits > 0 && width > 0 ? width : DefaultWidth(f);
            }
            // A field named twice keeps its last place.
            g_player.Fields[static_cast<size_t>(f)] = field;
            continue;
        }
        if (i + 1 < end) {
            for (size_t b = 0; b < ButtonPairs.size(); ++b) {
                // Nothing is consumed by a match: both bytes are still printed, and the second may
                // begin another pair. A later match replaces an earlier one, so in a run of three
                // 0xDB the button covers the last two.
                if (ButtonPairs[b].First == at(i) && ButtonPairs[b].Second == at(i + 1)) {
                    g_player.Buttons[b].Column = tk::AnsiCol();
                    g_player.Buttons[b].Row = tk::AnsiRow();
                }
            }
        }
        tk::AnsiPutChar(bytes[i]);
        ++i;
    }
}

bool DrawPlayerTemplate()
{
    const std::string path = std::string(Startup().Setting.CDPath.View()) + "CDP.ANS";
    // Opened before the screen is saved or changed, so a missing template leaves the panels as
    // they were.
    const int slot = tk::OpenResource(path, 4);
    if (slot < 0)
        return true;
    const tk::ScreenState& screen = tk::Screen();
    tk::HideMouse();
    g_player.ScreenSave.assign(tk::RectBufferSize(1, 1, screen.ScreenCols, screen.ScreenRows), 0);
    tk::SaveRect(1, 1, screen.ScreenCols, screen.ScreenRows, g_player.ScreenSave);
    // The window is the whole screen, counted from 0 with the row in the high byte: 80 by 25 gives
    // 24 << 8 | 79.
    tk::Screen().ConsoleWindow = { 0, static_cast<uint16_t>((screen.ScreenRows - 1) << 8 | (screen.ScreenCols - 1)) };
    tk::AnsiGotoXY(1, 1);
    std::string buffer(TemplateLimit, '\0');
    const uint16_t read = tk::ReadResource(slot, buffer.data(), static_cast<uint16_t>(TemplateLimit));
    tk::CloseResource(slot);
    buffer.resize(read);
    // Set only while the template is fed and turned off again for other ANSI output.
    tk::Ansi().NoClear = true;
    FeedPlayerTemplate(buffer);
    tk::Ansi().NoClear = false;
    tk::ShowMouse();
    g_player.Q = {};
    const bool busy = AudioBusy();
    g_player.Playing = busy;
    const int32_t status = DeviceStatus(CdAudio().CdDrive);
    const bool door = status & 1;
    g_player.DoorOpen = door && !g_player.Playing;
    ShowPlayerState(2 * IsPaused() + door + 4 * busy);
    if (g_player.Playing)
        ReadQChannel(g_player.Q);
    RedrawPlayerFields(g_player.Q);
    return false;
}

// q[0] is the track in BCD, q[2] and q[3] the minutes and seconds in the track, q[6] and q[7]
// those on the disc. The track is converted in place, so q must be read afresh before the next
// call: 0x16 becomes 16, but converting 16 again would give 10.
void RedrawPlayerFields(QChannelInfo& q)
{
    if (q[0] < 1)
        q[0] = 1;
    if (g_player.WideDigits) {
        std::string text(WideDigits(q[2]).View());
        text += ':';
        text += WideDigits(q[3]).View();
        WriteField(FieldA, text);
    } else {
        std::string text(TwoDigits(q[2]).View());
        text += ':';
        text += TwoDigits(q[3]).View();
        WriteField(FieldA, text);
    }
    g_player.TrackSeconds = q[2] * 60 + q[3];
    g_player.DiscSeconds = q[6] * 60 + q[7];
    q[0] = FromBcd(q[0]);
    g_player.ShownTrack = q[0];
    WriteField(FieldP, TwoDigits(g_player.ShownTrack).View());
    // Track 0 stands for the whole disc in TrackLength.
    WriteField(FieldT, MinutesSeconds(TrackLength(0)));
    g_player.DiscLengthSeconds = AddressSeconds(TrackLength(0));
    WriteField(FieldG, MinutesSeconds(TrackLength(g_player.ShownTrack)));
    g_player.TrackLengthSeconds = AddressSeconds(TrackLength(g_player.ShownTrack));
    WriteField(FieldS, tk::IntToStr(g_player.TrackCount, 2).View());
    DrawPlayerTitles();
}

void DrawPlayerTitles()
{
    const TemplateField& l = Field(FieldL);
    if (l.Present) {
        pc::ShortString<127> blanks;
        // The whole width is blanked first, so a shorter title leaves nothing of the longer one
        // before it.
        tk::FillString(blanks, ' ', l.Width);
        WriteField(FieldL, blanks.View());
        const int track = g_player.ShownTrack;
        if (track > 0 && track < 9 && track <= g_player.TrackCount) {
            // A leading "*" in a stored title is left out of the display.
            std::string_view title = g_player.Texts.Records[static_cast<size_t>(track - 1)].Text();
            if (!title.empty() && title[0] == '*')
                title.remove_prefix(1);
            WriteField(FieldL, title);
        }
    }
    const TemplateField& one = Field(Field1);
    if (one.Present) {
        pc::ShortString<127> blanks;
        tk::FillString(blanks, ' ', one.Width);
        WriteField(Field1, blanks.View());
        WriteField(Field1, g_player.Texts.Title.View());
    }
}

void ShowPlayerState(int flags)
{
    // The flags are 1 open, 2 paused and 4 playing, tested in this order: 6, paused and busy,
    // shows PAUSE. The texts all have five characters so that each covers the last one.
    flags %= 8;
    if (flags & 1) {
        WriteField(FieldC, "OPEN ");
        g_player.Playing = false;
    } else if (flags & 2) {
        WriteField(FieldC, "PAUSE");
        // A paused disc counts as playing, because PlayerKey accepts the blank that resumes it
        // only while Playing is set.
        g_player.Playing = true;
    } else if (flags & 4) {
        WriteField(FieldC, "PLAY ");
        g_player.Playing = true;
    } else {
        WriteField(FieldC, "STOP ");
        // The disc has played to its end.
        if (g_player.ShownTrack == g_player.TrackCount && g_player.TrackSeconds == g_player.TrackLengthSeconds)
            StopAudio();
        g_player.Playing = false;
    }
}

void DrawVolumeBar()
{
    const TemplateField& v = Field(FieldV);
    if (v.Present)
        VerticalBar(v.Column, v.Row, v.Width, 250, g_player.PlayerVolume, v.Attr);
}

void VerticalBar(int column, int row, int height, int32_t total, int32_t value, uint8_t attr)
{
    const int h2 = 2 * height;
    if (h2 <= 0)
        return;
    total = std::max(total, 0);
    value = std::max(value, 0);
    int filled = total == 0 ? 0
                            : static_cast<int>(std::round(value / (total / 100.0) * h2 / 100.0));
    filled = std::clamp(filled, 0, h2);
    tk::ScreenState& screen = tk::Screen();
    const uint8_t saved = screen.CurrentAttr;
    // The high half of the attribute is the background colour; full blocks in it wipe the old bar
    // before the filled part is drawn over it.
    screen.CurrentAttr = static_cast<uint8_t>(attr >> 4);
    for (int i = 0; i < height; ++i)
        tk::WriteAt(column, row - i, "\xDB\xDB\xDB");
    screen.CurrentAttr = attr;
    for (int i = 0; i < filled / 2; ++i)
        tk::WriteAt(column, row - i, "\xDB\xDB\xDB");
    if (filled % 2)
        tk::WriteAt(column, row - filled / 2, "\xDC\xDC\xDC");
    screen.CurrentAttr = saved;
}

void ProgressBar(int column, int row, int width, int32_t total, int32_t value, uint8_t attr)
{
    if (total == g_player.BarTotal && value == g_player.BarValue)
        return;
    // The pair is stored before the values are corrected, so the test above compares what callers
    // pass.
    g_player.BarTotal = total;
    g_player.BarValue = value;
    // The percentage takes five columns and the bar width - 4 cells of two halves. Width 20 gives
    // 32 halves; 46 of 200 is 23 percent and 7.36 halves, so three full cells and a half one.
    const int w2 = 2 * (width - 4);
    if (total <= 0)
        total = 1;
    if (value < 0)
        value = 0;
    if (w2 <= 0)
        return;
    const int percent = static_cast<int>(std::round(value / (total / 100.0)));
    int filled = static_cast<int>(std::round(value * (w2 / 100.0) / (total / 100.0)));
    filled = std::clamp(filled, 0, w2);
    tk::ScreenState& screen = tk::Screen();
    const uint8_t saved = screen.CurrentAttr;
    screen.CurrentAttr = attr;
    std::string text(tk::IntToStr(percent, 3).View());
    text += "% ";
    tk::WriteAt(column, row, text);
    screen.CurrentAttr = static_cast<uint8_t>(attr >> 4);
    tk::WriteAt(column + 5, row, std::string(static_cast<size_t>(width - 4), '\xDB'));
    screen.CurrentAttr = attr;
    tk::WriteAt(column + 5, row, std::string(static_cast<size_t>(filled / 2), '\xDB'));
    if (filled % 2)
        tk::WriteAt(column + 5 + filled / 2, row, "\xDD");
    screen.CurrentAttr = saved;
}

// Plays on from this track to the last one of the disc.
void PlayFrom(int track) { PlayTracks(track, g_player.TrackCount); }

// Needs the result of OpenAudioCd in TrackCount. On a negative count no id is computed and no
// texts are loaded, and later code sees a disc of 0 tracks.
void LoadDiscInfo()
{
    if (g_player.TrackCount == -3)
        g_player.Texts.Title = "No Audio-CD insert";
    if (g_player.TrackCount < 0) {
        g_player.TrackCount = 0;
        return;
    }
    ComputeDiscId(g_player.Texts.Id);
    LoadCdTexts(Startup().Setting.CDPath.View(), g_player.Texts.Id, g_player.Texts.Title,
        g_player.Texts.Count, g_player.Texts.Records);
}

bool PlayerKey(uint8_t key)
{
    PlayerState& p = g_player;
    switch (key) {
    case KeyEsc:
        return false;
    case ' ':
        if (!p.Playing)
            break;
        p.ShownTrack = CurrentTrack();
        if (IsPaused()) {
            ResumeAudio();
            pc::Delay(200);
            ShowPlayerState(4 * AudioBusy());
        } else {
            ShowPlayerState(2);
            StopAudio(); // the position is kept, so resuming continues there
        }
        break;
    case '+':
    case '-':
        // The limits of 240 and 10 keep each step inside 0 to 250.
        if (key == '+' && p.PlayerVolume <= 240)
            p.PlayerVolume += 10;
        if (key == '-' && p.PlayerVolume >= 10)
            p.PlayerVolume -= 10;
        SendPlayerVolume();
        DrawVolumeBar();
        break;
    case 'O':
        if (DoorBit()) {
            CloseTray();
            p.DoorOpen = false;
            // The tray must be closed before the disc can be read; the redraw below then uses the
            // count, texts and position this sets.
            TakeNewDisc();
            ResetBars();
            SendPlayerVolume();
            RedrawPlayerFields(p.Q);
            p.LastTimeSum = 0;
            ShowPlayerState(0);
            // The redraw above took ShownTrack from the Q channel, so track 1 has to be set after
            // it and before playing starts.
            p.ShownTrack = 1;
            StartPlaying();
        } else {
            EjectDisc();
            p.DoorOpen = true;
            p.Playing = false;
            p.Q = {};
            ResetBars();
            RedrawPlayerFields(p.Q);
            p.LastTimeSum = 0;
            ShowPlayerState(1);
        }
        break;
    case 'P':
        if (!p.Playing)
            StartPlaying();
        break;
    case 'S':
        if (!p.Playing)
            break;
        StopAudio();
        p.Playing = false;
        ShowPlayerState(0);
        ResetDrive();
        // Each path that resets the drive sends the volume again, so that the drive agrees with
        // the bar on the screen.
        SendPlayerVolume();
        ResetBars();
        // The answer is dropped on purpose: a change reported after the reset must not look like a
        // new disc to the next idle step.
        MediaChanged();
        p.NoDisc = false;
        break;
    case KeyNext:
    case KeyPrevious:
        if (!p.Playing)
            break;
        {
            // The drive is asked, since ShownTrack may lag behind. Next on the last track and
            // Previous on the first start that same track again.
            const int current = CurrentTrack();
            int t = key == KeyNext ? current + 1 : current - 1;
            if (key == KeyNext && t > p.TrackCount)
                t = current;
            if (key == KeyPrevious && t < 1)
                t = 1;
            p.ShownTrack = t;
            StopAudio();
            PlayFrom(t);
        }
        break;
    case KeyForward:
    case KeyBack:
        // 150 frames are two seconds.
        if (p.Playing)
            SkipFrames(key == KeyForward ? 150 : -150);
        break;
    default:
        // A digit works in any state, so it also starts a stopped disc; a number above the track
        // count does nothing.
        if (key >= '1' && key <= '9' && key - '0' <= p.TrackCount) {
            p.ShownTrack = key - '0';
            StopAudio();
            StartPlaying();
        }
        break;
    }
    return true;
}

void PlayerIdleStep()
{
    PlayerState& p = g_player;
    p.DoorOpen = DoorBit();
    const uint8_t m = MediaChanged();
    // NoDisc makes this run once for a disc that goes; later steps only wait until the drive
    // reports something other than 0xFF.
    if (m == 0xFF && !p.NoDisc) {
        // The disc has gone or changed.
        p.NoDisc = true;
        p.Q = {};
        RedrawPlayerFields(p.Q);
        p.LastTimeSum = 0;
        ShowPlayerState(1);
        return;
    }
    if (m != 0xFF && p.NoDisc) {
        // A disc is readable again.
        p.NoDisc = false;
        TakeNewDisc();
        RedrawPlayerFields(p.Q);
        ResetBars();
        SendPlayerVolume();
        p.LastTimeSum = 0;
        ShowPlayerState(0);
        p.ShownTrack = 1;
        // With the door open the disc is shown but not started; P can start it later.
        if (!DoorBit())
            StartPlaying();
        return;
    }
    if (p.NoDisc)
        return;
    if (!p.DoorOpen)
        ReadQChannel(p.Q);
    // A sum is enough to notice a passing second: 1:58 gives 59, 1:59 gives 60 and 2:00 gives 2.
    // The fields and bars are redrawn only then.
    const int sum = p.Q[2] + p.Q[3];
    if (sum != p.LastTimeSum) {
        RedrawPlayerFields(p.Q);
        if (p.Playing) {
            const TemplateField& b = Field(FieldB);
            const TemplateField& d = Field(FieldD);
            if (b.Present)
                ProgressBar(b.Column, b.Row, b.Width, p.TrackLengthSeconds, p.TrackSeconds, b.Attr);
            if (d.Present)
                ProgressBar(d.Column, d.Row, d.Width, p.DiscLengthSeconds, p.DiscSeconds, d.Attr);
        }
    }
    p.LastTimeSum = p.Q[2] + p.Q[3];
}

void RunCdPlayer()
{
    PlayerState& p = g_player;
    p.NoDisc = false;
    for (size_t b = 0; b < p.Buttons.size(); ++b)
        p.Buttons[b] = PlayerButton { 0, 0, ButtonPairs[b].Key };
    p.TrackCount = OpenAudioCd();
    // These two codes end the player. -3 goes on, with the missing disc named in the title field.
    if (p.TrackCount == -1 || p.TrackCount == -2) {
        tk::MessageBox(2, 4, "Kein Audio CD-Laufwerk gefunden !", "CD-Player");
        return;
    }
    LoadDiscInfo();
    ReadQChannel(p.Q);
    p.Fields = {};
    p.WideDigits = false;
    if (DrawPlayerTemplate()) {
        tk::MessageBox(2, 1, "ANSI-Steuerdatei für CD-Player nicht gefunden"_cp437, "CD-Player");
        return;
    }
    p.LastTimeSum = 0;
    uint8_t v0 = 0, v1 = 0, v2 = 0, v3 = 0;
    GetVolume(v0, v1, v2, v3);
    // Rounded down to a step of 10: 137 gives 130 and 255 gives 250, so later steps stay on the
    // same grid.
    p.PlayerVolume = std::min(v0 / 10 * 10, 250);
    DrawVolumeBar();
    MediaChanged(); // a change pending from before the player started
    const TemplateField& b = Field(FieldB);
    const TemplateField& d = Field(FieldD);
    if (b.Present)
        ProgressBar(b.Column, b.Row, b.Width, 1000, 0, b.Attr);
    if (d.Present)
        ProgressBar(d.Column, d.Row, d.Width, 100, 0, d.Attr);
    DrawPlayerTitles();
    if (p.ShownTrack == 0)
        p.ShownTrack = 1;

    for (;;) {
        uint8_t key = MouseKey();
        // Input comes before the drive, and one key is handled per round. KeyboardKey gives 0 for
        // unknown keys and after a dialog, and the loop then looks for more input without
        // sleeping.
        if (key == 0 && pc::KeysWaiting() > 0) {
            key = KeyboardKey();
            if (key == 0)
                continue;
        } else if (key == 0) {
            PlayerIdleStep();
            pc::ActiveBackend().WaitInput(IdleTimeout());
            continue;
        }
        if (!PlayerKey(key))
            break;
    }

    const tk::ScreenState& screen = tk::Screen();
    tk::HideMouse();
    // Uses the copy DrawPlayerTemplate made, so it must run before the buffer is released below.
    tk::RestoreRect(1, 1, screen.ScreenCols, screen.ScreenRows, p.ScreenSave);
    tk::ShowMouse();
    p.ScreenSave.clear();
    p.ScreenSave.shrink_to_fit();
}

} // namespace fm
