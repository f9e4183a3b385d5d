/*
 * Checks the reader of string libraries, files with a header, an index and the texts packed behind
 * it. Most tests build such a file in memory, write it to drive T: and look texts up by index
 * number or id; the last group reads the DOS error texts from the built program. The open library,
 * its loaded index page and the resource slots are global state, which the fixture resets around
 * each test. Several tests inspect that state as well as the text returned, to see what was loaded
 * and whether a slot was released.
 */
#include "platform/cp437.h"
#include "toolkit/resources.h"
#include "toolkit/string_library.h"
#include "unit/temp_drive.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Text {
    uint16_t Id;
    std::string Cp437;
};

// Writes the low 16 bits, low byte first, and drops the rest. A 32-bit offset therefore takes two
// calls.
void Put16(std::string& out, uint32_t v)
{
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}

// A library in the layout build-slb writes.
std::string Library(const std::vector<Text>& texts)
{
    // The header is 4 + 20 + 1 = 25 bytes. The entry count follows at 25, and the index begins at
    // 27.
    std::string out = "\x01\xDD\x08\x08STRINGLIB           \x1A";
    Put16(out, static_cast<uint32_t>(texts.size()));
    // Offsets count from the start of the file, so the first text lies behind the whole index:
    // with 40 entries at 27 + 8 * 40 = 347.
    uint32_t offset = static_cast<uint32_t>(27 + 8 * texts.size());
    for (const auto& t : texts) {
        Put16(out, t.Id);
        Put16(out, static_cast<uint32_t>(t.Cp437.size()));
        Put16(out, offset & 0xFFFF);
        Put16(out, offset >> 16);
        offset += static_cast<uint32_t>(t.Cp437.size());
    }
    // The texts follow in index order with no separator or length byte; their bounds are in the
    // index alone.
    for (const auto& t : texts)
        out += t.Cp437;
    return out;
}

// 89 entries whose ids differ from their index numbers: entry k has id 1000 + k.
std::vector<Text> Numbered(int count)
{
    // The numbers have no leading zeros: texts 0 to 9 take 6 bytes, those from 10 to 99 take 7.
    // Offsets worked out by hand in the tests depend on this.
    std::vector<Text> texts;
    for (int k = 0; k < count; ++k)
        texts.push_back({ static_cast<uint16_t>(1000 + k), "text " + std::to_string(k) });
    return texts;
}

// Resets the global library and resource state before and after each test, so an open library or a
// used slot is not carried into the next one.
class StringLibrary : public TempDrive {
protected:
    void SetUp() override
    {
        TempDrive::SetUp();
        tk::ResetStringLibraries();
        tk::ResetResources();
    }
    void TearDown() override
    {
        tk::ResetStringLibraries();
        tk::ResetResources();
        TempDrive::TearDown();
    }
    // Counts the resource slots in use, which shows whether a lookup left a file open.
    static int SlotsInUse()
    {
        int n = 0;
        for (const auto& s : tk::Resources().Slots)
            n += s.InUse;
        return n;
    }
};

TEST_F(StringLibrary, LooksUpByIndexNumberOrById)
{
    WriteHost("LIB.SLB", Library(Numbered(89)));
    ASSERT_EQ(tk::OpenStringLibrary("T:\\LIB"), 0) << "the extension is added";
    struct Case {
        uint16_t Key;
        tk::LookupBy By;
        const char* Text;
    };
    // Keys 5 and 1005 are each tried both ways or against the other kind, so a reader that mixed
    // index numbers with ids would return a text where an empty one is due.
    const Case cases[] = {
        { 0, tk::LookupBy::Index, "text 0" },
        { 88, tk::LookupBy::Index, "text 88" },
        { 89, tk::LookupBy::Index, "" }, // past the last entry
        { 1005, tk::LookupBy::Id, "text 5" },
        { 1005, tk::LookupBy::Index, "" }, // an id is no index number
        { 5, tk::LookupBy::Id, "" },
        { 1088, tk::LookupBy::Id, "text 88" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Key);
        EXPECT_EQ(tk::GetLibraryString("T:\\LIB", c.Key, c.By).View(), c.Text);
    }
}

// Index pages hold 16 entries and start at multiples of 16: entry 70 is in the page from 64 to 79.
TEST_F(StringLibrary, AMissedKeyLoadsThePagesFromTheStartAndTheFoundPageStays)
{
    auto texts = Numbered(89);
    WriteHost("LIB.SLB", Library(texts));
    ASSERT_EQ(tk::OpenStringLibrary("T:\\LIB"), 0);
    EXPECT_EQ(tk::StringLibraries().PageFirst, 0);
    EXPECT_EQ(tk::GetLibraryString("T:\\LIB", 70, tk::LookupBy::Index).View(), "text 70");
    EXPECT_EQ(tk::StringLibraries().PageFirst, 64);
    EXPECT_EQ(tk::StringLibraries().PageLoaded, 16);

    // The file changes under the open library: 71 is answered from the page, 5 is read anew.
    texts[71].Cp437 = "TEXT 71";
    // The new texts have the same length as the old ones, so every offset stays valid and only the
    // letters tell whether the file was read again.
    texts[5].Cp437 = "TEXT 5";
    WriteHost("LIB.SLB", Library(texts));
    EXPECT_EQ(tk::GetLibraryString("T:\\LIB", 71, tk::LookupBy::Index).View(), "text 71");
    EXPECT_EQ(tk::GetLibraryString("T:\\LIB", 5, tk::LookupBy::Index).View(), "TEXT 5");
    EXPECT_EQ(tk::StringLibraries().PageFirst, 0);

    // The last page is short: 80 to 88.
    EXPECT_EQ(tk::GetLibraryString("T:\\LIB", 85, tk::LookupBy::Index).View(), "text 85");
    EXPECT_EQ(tk::StringLibraries().PageLoaded, 9);
}

TEST_F(StringLibrary, AnotherLibraryIsOpenedForOneLookupAndTheOpenOneStays)
{
    WriteHost("LIB.SLB", Library(Numbered(89)));
    WriteHost("OTHER.SLB", Library({ { 7, "seven" } }));
    ASSERT_EQ(tk::OpenStringLibrary("T:\\LIB"), 0);
    ASSERT_EQ(tk::GetLibraryString("T:\\LIB", 40, tk::LookupBy::Index).View(), "text 40");
    const int slot = tk::StringLibraries().Slot;

    // One library that exists and one that does not: after both, the open library must have its
    // name, slot and page back.
    EXPECT_EQ(tk::GetLibraryString("T:\\OTHER", 7, tk::LookupBy::Id).View(), "seven");
    EXPECT_EQ(tk::GetLibraryString("T:\\MISSING", 7, tk::LookupBy::Id).View(), "");
    EXPECT_EQ(tk::StringLibraries().Name.View(), "T:\\LIB");
    EXPECT_EQ(tk::StringLibraries().Slot, slot);
    // Entry 40 lies in the page from 32 to 47.
    EXPECT_EQ(tk::StringLibraries().PageFirst, 32) << "its page is loaded again";
    EXPECT_EQ(SlotsInUse(), 1) << "the other library was closed";
    EXPECT_EQ(tk::GetLibraryString("T:\\LIB", 41, tk::LookupBy::Index).View(), "text 41");

    // The open library under another spelling shares its slot, which stays open.
    EXPECT_EQ(tk::GetLibraryString("t:\\lib", 3, tk::LookupBy::Index).View(), "text 3");
    EXPECT_EQ(SlotsInUse(), 1);
    EXPECT_EQ(tk::GetLibraryString("T:\\LIB", 4, tk::LookupBy::Index).View(), "text 4");
}

TEST_F(StringLibrary, WithoutALibraryEveryTextIsEmpty)
{
    EXPECT_EQ(tk::GetLibraryString("T:\\LIB", 0, tk::LookupBy::Index).View(), "");
    // A missing file gives -1; a file that is not a usable library gives -2 in the damage cases
    // below.
    EXPECT_EQ(tk::OpenStringLibrary("T:\\LIB"), -1);
    EXPECT_EQ(SlotsInUse(), 0);
    EXPECT_TRUE(tk::StringLibraries().Name.Empty());
}

// Damaged libraries give what can be read and empty texts for the rest; nothing outside
// the file is read and no slot stays in use.
TEST_F(StringLibrary, DamagedLibraries)
{
    const std::string good = Library(Numbered(40));
    const size_t texts_at = 27 + 8 * 40;
    // Returns a copy of the good file with one 16-bit word replaced, low byte first, so the cases
    // don't affect each other.
    auto with_word = [&](size_t at, uint16_t value) {
        std::string file = good;
        file[at] = static_cast<char>(value & 0xFF);
        file[at + 1] = static_cast<char>(value >> 8);
        return file;
    };
    // The field is a byte offset within the 8-byte entry: 0 for the id, 2 for the length, 4 for
    // the low word of the offset.
    auto index_field = [&](int entry, int field, uint16_t value) {
        return with_word(27 + 8 * entry + field, value);
    };
    struct Case {
        const char* What;
        std::string File;
        int Opened;
        uint16_t Key;
        std::string Expected;
    };
    // Opening checks the header only, so a cut index or text still opens with 0. In the case with
    // length 600, entry 3 starts 18 bytes into the texts; they have 10 * 6 + 30 * 7 = 270 bytes,
    // so 252 are left and the result ends with the file, before the limit of 255.
    const Case cases[] = {
        { "wrong signature", "\x02" + good.substr(1), -2, 0, "" },
        { "shorter than the header", good.substr(0, 20), -2, 0, "" },
        { "empty file", "", -2, 0, "" },
        { "index cut in entry 20", good.substr(0, 27 + 8 * 20 + 3), 0, 19, "" },
        { "texts cut in text 0", good.substr(0, texts_at + 3), 0, 0, "tex" },
        { "a text behind the end", index_field(2, 4, 60000), 0, 2, "" },
        { "a length over 255", index_field(3, 2, 600), 0, 3, good.substr(texts_at + 6 * 3, 255) },
        { "more entries than the file holds", with_word(25, 0xFFFF), 0, 5000, "" },
        { "... whose first ones are still found", with_word(25, 0xFFFF), 0, 30, "text 30" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        tk::ResetStringLibraries();
        WriteHost("BAD.SLB", c.File);
        EXPECT_EQ(tk::OpenStringLibrary("T:\\BAD"), c.Opened);
        EXPECT_EQ(tk::GetLibraryString("T:\\BAD", c.Key, tk::LookupBy::Index).Str(), c.Expected);
        // A library that opened keeps its one slot after the lookup; one that was refused must
        // have given it back.
        EXPECT_EQ(SlotsInUse(), c.Opened == 0 ? 1 : 0);
    }
}

// The library the build makes from resources/DOSERRMS.txt, read from the built karuexe as
// the file manager reads it.
class DosErrorTexts : public StringLibrary {
protected:
    void SetUp() override
    {
        StringLibrary::SetUp();
        // The test program lies in the build directory, so its own path leads to karuexe whatever
        // the working directory is.
        m_build = std::filesystem::canonical("/proc/self/exe").parent_path();
        ASSERT_TRUE(std::filesystem::exists(m_build / "karuexe")) << "build karuexe first";
        ASSERT_TRUE(pc::MapDrive('B' - 'A', m_build.string()) == pc::DosOk);
        // The drive must be mapped first, as the resources are read through B:. An empty directory
        // would make each text empty, hence the check that follows.
        tk::InitResources("B:\\KARUEXE");
        ASSERT_FALSE(tk::Resources().Directory.empty());
    }
    std::filesystem::path m_build;
};

TEST_F(DosErrorTexts, TheTableOfTheProgram)
{
    struct Case {
        int Code;
        std::string_view Text;
    };
    // The expected texts are code page 437 like the library, so umlauts compare as single bytes.
    // Code 88 still has a text; 89 and 1000 have none and give an empty one.
    const Case cases[] = {
        { 0, "Kein Fehler"_cp437 },
        { 2, "Datei nicht gefunden"_cp437 },
        { 5, "Zugriff verweigert"_cp437 },
        { 65, "Zugriff verweigert"_cp437 }, // network access denied reads like code 5
        { 14, "NV"_cp437 },
        { 45, "RE"_cp437 },
        { 16, "Versuch, das aktive Verzeichnis zu löschen"_cp437 },
        { 72, "Drucher- oder Laufwerksumleitung für Pause unterbrochen"_cp437 },
        { 88, "Fehler beim Schreibzugriff im Netzwerk"_cp437 },
        { 89, ""_cp437 },
        { 1000, ""_cp437 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Code);
        EXPECT_EQ(tk::DosErrorText(c.Code).View(), c.Text);
    }
    EXPECT_EQ(SlotsInUse(), 0) << "no library stays open between calls";
}

TEST_F(DosErrorTexts, MinusOneIsTheLastDosError)
{
    // The failed open sets the error that -1 refers to, here code 2. Another DOS call in between
    // could replace it.
    EXPECT_TRUE(pc::DosOpen("T:\\NOWHERE.TXT", pc::DosOpenRead).Failed());
    EXPECT_EQ(tk::DosErrorText(-1).View(), "Datei nicht gefunden"_cp437);
}

TEST_F(DosErrorTexts, TheLibraryHasTheLayoutOfTheOriginal)
{
    std::ifstream in(m_build / "tools/DOSERRMS.SLB", std::ios::binary);
    const std::string file(std::istreambuf_iterator<char>(in), {});
    ASSERT_EQ(file.size(), 2535u);
    EXPECT_EQ(
        file.substr(0, 27), std::string("\x01\xDD\x08\x08STRINGLIB           \x1A\x59\x00", 27));
    // The first text starts at 2E3h, right behind the index of 89 entries.
    EXPECT_EQ(file.substr(27 + 4, 4), std::string("\xE3\x02\x00\x00", 4));
    EXPECT_EQ(file.substr(0x2E3, 11), "Kein Fehler");
}

} // namespace
