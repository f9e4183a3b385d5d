#pragma once
// The hex viewer (F6): any file as lines of 16 bytes with the offset, the bytes in
// hexadecimal and the same bytes as characters, paged by blocks of one screenful, and a
// search for a byte string typed as text or as hexadecimal digits. It only reads the file.
//
// Offsets are 64-bit. A file up to 4 GiB shows eight-digit offsets; a larger one widens
// the offset column (and everything right of it) to the digits its last offset needs, so
// nothing wraps. The search reads the file in large blocks and finds every match, also one
// that lies across two blocks.

#include "platform/short_string.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fm {

inline constexpr size_t HexPatternLimit = 80;
// The search reads this much per DOS call.
inline constexpr size_t HexSearchReadSize = 61440;

struct HexViewerState {
    bool Open = false;
    uint16_t Handle = 0;
    pc::PathString Path;
    // The page: Lines lines of 16 bytes, BlockSize = Lines x 16 bytes from Offset.
    int Lines = 23;
    int BlockSize = 368;
    int64_t Offset = 0;
    int64_t Size = 0;
    // Digits of the offset column: 8, more for a file beyond 4 GiB.
    int OffsetDigits = 8;
    std::vector<uint8_t> Block;
    // The search pattern: bytes, at most HexPatternLimit of them.
    std::string Pattern;
    // The search's read buffer: what is left of the previous read (the pattern's length
    // less one byte, so a match across two reads is found) followed by the next read.
    std::vector<uint8_t> SearchBuffer;
    // When the search last showed its position and looked for input at the terminal (ms).
    int64_t LastStatusShown = 0;
    int64_t LastInputPoll = 0;
};

HexViewerState& HexView();
// Closes an open file and forgets everything: for tests.
void ResetHexViewer();

// Shows the file (a DOS path) until Esc; last_row is the screen's last row index (rows - 1),
// as the BIOS keeps it. A file that does not open shows the "DOS-Fehler" box with
// "Datei " + path + " öffnen", and the screen stays as it was.
void HexViewer(int last_row, std::string_view path);
// Reads the block at Offset and draws its lines in rows 3 to Lines + 2.
void DrawHexPage();
// Blanks row 2 in 4Fh and writes text there.
void HexStatus(std::string_view text);
// Asks for a pattern on row 2 and searches from the start of the file, showing each match
// until Esc.
void HexSearch();

// The pieces of the viewer, as its key loop uses them.
// Opens the file for a page of lines lines, learns its size; false (with the DOS error in
// DosExtendedError) when it does not open.
bool OpenHexFile(std::string_view path, int lines);
void CloseHexFile();
// Row 1: "[HEXDISP]: ", the path and the size, in 9Fh.
void DrawHexTitle();
// Row 2 between commands: the keys.
void ShowHexKeys();

// The search itself. It ends at a match, at the end of the file or at Esc.
enum class HexScanEnd : uint8_t {
    Found,
    EndOfFile,
    Cancelled,
};
struct HexScanResult {
    HexScanEnd End = HexScanEnd::EndOfFile;
    int64_t Offset = 0; // of the match
};
// Looks for Pattern from the file offset from on, showing "Suche ... " and the offset being
// read on row 2 at the frame rate; Esc waiting in the keyboard stops it.
HexScanResult ScanForPattern(int64_t from);

// An offset as hexadecimal text of at least digits digits (more when the value needs them).
std::string HexOffsetText(uint64_t value, int digits = 8);
// The pattern typed in hexadecimal ("41 42 4"): each complete pair one byte; an odd last
// digit is dropped.
std::string BytesFromHexText(std::string_view typed);

} // namespace fm
