#pragma once
// The text viewer (F4) and the ANSI viewer (F5): full-screen views of a file that never
// change it. The text viewer pages through the file line by line with tabs expanded; the
// ANSI viewer sends the file's bytes through the ANSI terminal writer, so that escape
// sequences paint the coloured screens they describe, and pauses after every screenful.
// Both save the whole screen before they start and give it back when they end.

#include "platform/short_string.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fm {

// A line of the text viewer holds at most this many characters; the rest of a longer line
// is skipped.
inline constexpr size_t TextLineLimit = 127;
// The ANSI viewer reads the file in blocks of this size.
inline constexpr size_t AnsiBlockSize = 4000;
// What a UTF-8 character without a code page 437 glyph shows as in the text viewer: an
// inverted question mark (A8h).
inline constexpr char UnmappableGlyph = '\xA8';

// The open file of the text viewer, read line by line through a DOS handle with a buffer of
// its own, so that the file offset of every line is known and a page can be found again by
// a seek.
struct TextViewerState {
    bool Open = false;
    uint16_t Handle = 0;
    pc::PathString Path;
    // Lines before the page on screen.
    int64_t FirstLine = 0;
    // Nothing is left to read behind the page on screen: PgDn does nothing.
    bool AtEnd = false;
    // The file's start is valid UTF-8: lines that are valid UTF-8 show decoded.
    bool Utf8 = false;
    // The file offset of the first line of every page shown so far, by line number, in
    // order. PgUp seeks back to one instead of reading the file again from its start, so
    // paging costs the same anywhere in a file.
    std::vector<std::pair<int64_t, int64_t>> PageStarts;
    // The read buffer: Buffer[BufferPos, BufferLength) is what is not consumed yet, and
    // Buffer[0] lies at file offset BufferOffset.
    std::vector<char> Buffer;
    size_t BufferPos = 0;
    size_t BufferLength = 0;
    int64_t BufferOffset = 0;
};

struct AnsiViewerState {
    // The block buffer, reserved once rather than per file.
    std::array<char, AnsiBlockSize> Buffer {};
    // Line feeds written since the last pause, plus one.
    int LineCounter = 1;
    // When the viewer last looked for input at the terminal during output (ms).
    int64_t LastInputPoll = 0;
};

struct ViewersState {
    TextViewerState Text;
    AnsiViewerState Ansi;
};

ViewersState& Viewers();
// Closes an open text file and forgets everything: for tests.
void ResetViewers();

// Shows the file (a DOS path) as text until Esc. A file that does not open shows the
// "DOS-Fehler" box with "Datei " + path + " öffnen", and the screen stays as it was.
void TextViewer(std::string_view path);
// Writes the file through the ANSI writer, pausing after each screenful; returns after Esc,
// or after the last byte and one more key.
void AnsiViewer(std::string_view path);

// The steps of the text viewer, as its key loop uses them.
// Opens the file and prepares the first page; false (with the DOS error in
// DosExtendedError) when it does not open.
bool OpenTextFile(std::string_view path);
void CloseTextFile();
// Row 1: the keys and the path, in 4Fh.
void DrawTextHeader();
// Clears rows 2 to the last in 07h and shows up to rows - 1 lines from the reading
// position.
void ShowTextPage();
// PgDn and PgUp; false when the key does nothing (the last page, the first page).
bool TextPageDown();
bool TextPageUp();

// One line as the text viewer shows it, before it is cut to the screen width: raw holds
// the line's bytes without its line end (at most TextLineLimit of them, or four times as
// many in a UTF-8 file), cut tells whether the line went on beyond them.
std::string TextLineForDisplay(std::string_view raw, bool cut, bool utf8);
// Replaces every tab by blanks up to the next column 9, 17, 25, ...; the line stays within
// TextLineLimit characters.
void ExpandTabs(std::string& line);

// ---- Shared by the viewers, the hex viewer too ----

// The screen size from the BIOS data area, read each time it is used.
int ViewColumns();
int ViewRows();
// Blanks the row in attr.
void FillViewRow(int row, uint8_t attr);

// Scan codes of the paging keys.
enum ViewerScan : uint8_t {
    ScanHome = 0x47,
    ScanPgUp = 0x49,
    ScanEnd = 0x4F,
    ScanPgDn = 0x51,
};
// An extended key (character 0, or E0h from the separate cursor block) with this scan
// code.
bool IsExtendedKey(uint16_t key, uint8_t scan);
bool IsEscKey(uint16_t key);

// The whole screen while a viewer runs: the mouse pointer hidden and the screen saved;
// Restore (or the end of the scope) gives both back, and CurrentAttr with them.
class ViewScreen {
public:
    ViewScreen();
    ~ViewScreen() { Restore(); }
    ViewScreen(const ViewScreen&) = delete;
    ViewScreen& operator=(const ViewScreen&) = delete;
    void Restore();

private:
    std::vector<uint8_t> m_cells;
    int m_columns = 0;
    int m_rows = 0;
    uint8_t m_attr = 0;
    bool m_restored = false;
};

// The "DOS-Fehler" box for a file that did not open: "Datei " + path + " öffnen" and the
// text of the last DOS error.
void ShowFileOpenError(std::string_view path);

} // namespace fm
