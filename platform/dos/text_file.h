#pragma once
// Text files as the programs read and write them through the DOS services: files the user
// edits may end their lines in CR LF, LF or CR and may be UTF-8 or code page 437, and are
// read into code page 437; files the programs write keep the DOS form, code page 437 lines
// ended by CR LF.

#include "platform/dos/dos.h"
#include "platform/short_string.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pc {

// One raw line as a code page 437 text: a line that is valid UTF-8 and holds more than
// ASCII is decoded (characters code page 437 lacks become "?"); any other line is taken as
// code page 437 already. The result is cut to 255 characters.
String255 DecodeTextLine(std::string_view raw);

// Reads a DOS text file line by line. A line ends at CR LF, LF or CR; a 1Ah byte ends the
// file like its physical end; a line is cut at 255 characters and its rest skipped, so a
// file without line ends costs no more memory than one line. A read error counts as the
// end of the file.
class TextFileReader {
public:
    TextFileReader() = default;
    ~TextFileReader() { Close(); }
    TextFileReader(const TextFileReader&) = delete;
    TextFileReader& operator=(const TextFileReader&) = delete;

    // The DOS error when the file cannot be opened, else 0.
    DosError Open(std::string_view dos_path);
    bool IsOpen() const { return m_open; }
    // False at the end of the file.
    bool ReadLine(String255& line);
    void Close();

private:
    int Peek();

    static constexpr size_t RawLineLimit = 4 * 255; // enough for 255 characters as UTF-8

    uint16_t m_handle = 0;
    bool m_open = false;
    bool m_ended = false;
    std::array<char, 512> m_buffer {};
    size_t m_pos = 0;
    size_t m_length = 0;
};

// The lines of a text file as TextFileReader reads them, kept between calls while the file
// stays as it was: for settings files, whose every key would otherwise open the file and
// resolve its path anew. Each call looks once at the host file the path named before (its
// identity, size and times); a file changed, replaced or gone is read (or missed) anew, and
// one changed so recently that a further change might not move its times is read every
// time. An error when the file cannot be opened.
using TextLines = std::vector<String255>;
DosResult<std::shared_ptr<const TextLines>> ReadTextLines(std::string_view dos_path);

struct TextFileCacheState {
    uint64_t Reads = 0; // files read from the host, for tests
};
TextFileCacheState& TextFileCache();
void ResetTextFileCache();

// Writes a DOS text file: each line as given (code page 437 bytes) followed by CR LF.
class TextFileWriter {
public:
    TextFileWriter() = default;
    ~TextFileWriter() { Close(); }
    TextFileWriter(const TextFileWriter&) = delete;
    TextFileWriter& operator=(const TextFileWriter&) = delete;

    // Creates the file or truncates an existing one.
    DosError Create(std::string_view dos_path);
    bool IsOpen() const { return m_open; }
    // The first failure is kept and reported by Close; later lines are not written.
    void WriteLine(std::string_view line);
    DosError Close();

private:
    void Write(std::string_view bytes);

    uint16_t m_handle = 0;
    bool m_open = false;
    DosError m_error = DosOk;
};

} // namespace pc
