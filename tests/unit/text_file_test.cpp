// Text files through the DOS services: every line end a user's editor writes, UTF-8 and
// code page 437 read alike, long lines cut without holding the whole line, and the DOS form
// of what the programs write.

#include "platform/cp437.h"
#include "platform/dos/text_file.h"
#include "unit/temp_drive.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

class TextFile : public TempDrive {
protected:
    // Writes the bytes on the host side and reads them back through drive T:, so each case passes
    // the reader's own decoding and line splitting. A failed open doesn't stop the helper; the
    // loop then ends at once with no lines.
    std::vector<std::string> Read(const std::string& contents)
    {
        WriteHost("F.TXT", contents);
        pc::TextFileReader reader;
        EXPECT_EQ(reader.Open("T:\\F.TXT"), pc::DosOk);
        std::vector<std::string> lines;
        pc::String255 line;
        while (reader.ReadLine(line))
            lines.push_back(line.Str());
        return lines;
    }
};

TEST_F(TextFile, LineEndsEncodingsAndLimits)
{
    struct Case {
        const char* Name;
        std::string Contents;
        Lines Expected;
    };
    // 300 characters exceed what a String255 holds: the reader must keep 255, drop the other 45
    // and go on with "b", not with the rest of the cut line.
    const std::string long_line(300, 'x');
    // The 1Ah literal is split in two because a hex escape takes in each hex digit after it, and
    // the "b" is one.
    const Case cases[] = {
        { "CR LF", "a\r\nb\r\n", { "a", "b" } },
        { "LF", "a\nb", { "a", "b" } },
        { "CR alone", "a\rb\r", { "a", "b" } },
        { "empty lines stay lines", "\n\na\n", { "", "", "a" } },
        { "1Ah ends the file",
            "a\r\n\x1a"
            "b\r\n",
            { "a" } },
        { "empty file", "", {} },
        { "UTF-8 is decoded", "Men\xc3\xbc\n", { std::string("Menü"_cp437) } },
        { "code page 437 stays", "Men\x81\n", { "Men\x81" } },
        { "a character code page 437 lacks", "\xe2\x82\xac\n", { "?" } },
        { "a long line is cut, the next line follows", long_line + "\nb\n",
            { std::string(255, 'x'), "b" } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(Read(c.Contents), c.Expected) << c.Name;
}

TEST_F(TextFile, MissingFileIsAnError)
{
    pc::TextFileReader reader;
    EXPECT_EQ(reader.Open("T:\\NONE.TXT"), pc::DosFileNotFound);
    // A reader whose open failed can still be asked for a line and reports the end.
    pc::String255 line;
    EXPECT_FALSE(reader.ReadLine(line));
}

TEST_F(TextFile, WriterEndsEveryLineWithCrLf)
{
    pc::TextFileWriter writer;
    ASSERT_EQ(writer.Create("T:\\OUT.TXT"), pc::DosOk);
    writer.WriteLine("@Echo Off");
    writer.WriteLine("");
    writer.WriteLine("Men\x81");
    EXPECT_EQ(writer.Close(), pc::DosOk);
    // Read raw from the host: TextFileReader takes a bare LF as a line end too and would hide a
    // missing CR.
    std::ifstream in(Host("OUT.TXT"), std::ios::binary);
    const std::string written(
        (std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(written, "@Echo Off\r\n\r\nMen\x81\r\n");
}

} // namespace
