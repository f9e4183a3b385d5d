#pragma once
// The viewers on a scripted PC: a back end that takes a picture of the screen each time the
// program waits for a key and then types the next key of the script, and can type keys
// while the program is busy (they arrive when it next looks for input without waiting).
// The clock moves one millisecond each time it is read, so work that paces itself by the
// clock looks for input as it would at the terminal. Files live in a fresh directory that
// is drive V:.

#include "filemanager/hex_viewer.h"
#include "filemanager/viewers.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_names.h"
#include "platform/dos/drives.h"
#include "platform/pc/backend.h"
#include "platform/pc/headless.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/pc_keys.h"
#include "platform/pc/timer.h"
#include "platform/pc/video.h"
#include "toolkit/ansi.h"
#include "toolkit/dialogs.h"
#include "toolkit/dos.h"
#include "toolkit/input.h"
#include "toolkit/screen.h"
#include "toolkit/string_library.h"
#include "toolkit/windows.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace viewer_test {

// The screen as the program left it when it waited.
struct Picture {
    std::vector<uint8_t> Cells;
    int Columns = 80;

    char Char(int column, int row) const
    {
        return static_cast<char>(Cells[((row - 1) * Columns + column - 1) * 2]);
    }
    uint8_t Attr(int column, int row) const
    {
        return Cells[((row - 1) * Columns + column - 1) * 2 + 1];
    }
    std::string Text(int row, int column = 1, int length = -1) const
    {
        if (length < 0)
            length = Columns - column + 1;
        std::string s;
        for (int x = column; x < column + length && x <= Columns; ++x)
            s += Char(x, row);
        return s;
    }
    // The row without trailing blanks.
    std::string Line(int row) const
    {
        std::string s = Text(row);
        return s.substr(0, s.find_last_not_of(' ') + 1);
    }
    std::vector<uint8_t> Attrs(int row) const
    {
        std::vector<uint8_t> a;
        for (int x = 1; x <= Columns; ++x)
            a.push_back(Attr(x, row));
        return a;
    }
};

inline Picture TakePicture()
{
    const uint8_t* mem = pc::VideoMemory(0);
    return { { mem, mem + pc::VideoMemorySize() }, pc::Video().Columns };
}

struct Script {
    std::deque<uint16_t> AtWait; // one per wait for a key
    std::deque<uint16_t> WhileBusy; // one per look for input that does not wait
    std::vector<Picture> Pictures; // one per wait for a key
    int Polls = 0;
    int64_t Clock = 0;
};

inline Script& TheScript()
{
    static Script script;
    return script;
}

inline int64_t TickingClock()
{
    return ++TheScript().Clock;
}

class ScriptedBackend final : public pc::Backend {
public:
    void WaitInput(int64_t timeout_ms) override
    {
        Present();
        auto& s = TheScript();
        if (timeout_ms == 0) {
            ++s.Polls;
            if (!s.WhileBusy.empty()) {
                pc::StoreKey(s.WhileBusy.front());
                s.WhileBusy.pop_front();
            }
            return;
        }
        s.Pictures.push_back(TakePicture());
        if (s.AtWait.empty()) {
            std::fputs(
                "viewer test: the program waits for a key the script does not hold\n", stderr);
            std::abort();
        }
        pc::StoreKey(s.AtWait.front());
        s.AtWait.pop_front();
    }
    void Present() override { pc::NotePresented(); }
};

// Keys for the waits to come, in order.
inline void Keys(std::initializer_list<uint16_t> keys)
{
    for (uint16_t k : keys)
        TheScript().AtWait.push_back(k);
}
// Each character as its key, one per wait.
inline void TypeAtWaits(std::string_view text)
{
    for (char c : text)
        TheScript().AtWait.push_back(pc::KeyForChar(static_cast<uint8_t>(c)));
}
inline const std::vector<Picture>& Pictures()
{
    return TheScript().Pictures;
}

constexpr uint8_t DriveV = 'V' - 'A';

// A fresh PC with the viewers' toolkit modules, and drive V: on a fresh host directory.
class ViewerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Start(80, 25);
        std::string pattern = "/tmp/karu view XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_dir = std::filesystem::canonical(pattern).string();
        ASSERT_TRUE(pc::ConfigureDrives("V=" + m_dir).empty());
        ASSERT_EQ(pc::DosSelectDrive(DriveV), pc::DosOk);
    }
    void TearDown() override
    {
        fm::ResetViewers();
        fm::ResetHexViewer();
        pc::ResetDos();
        pc::ResetDosNames();
        pc::ResetDriveMap();
        pc::SetClockSource(nullptr);
        std::filesystem::remove_all(m_dir);
    }

    // A fresh screen of another size; the files stay.
    static void Start(int columns, int rows)
    {
        pc::headless::Start(columns, rows);
        // A back end of its own switches the PC on afresh: the mode is set again after it.
        pc::InstallBackend(std::make_unique<ScriptedBackend>());
        pc::SetTextMode(columns, rows);
        TheScript() = {};
        pc::SetClockSource(&TickingClock);
        tk::ResetScreen();
        tk::ResetInput();
        tk::InitAnsi();
        tk::ResetWindows();
        tk::InitWindows();
        tk::ResetDialogs();
        tk::InitDialogs();
        tk::ResetStringLibraries();
        tk::ResetDosServices();
        fm::ResetViewers();
        fm::ResetHexViewer();
    }

    std::string Host(const std::string& name) const { return m_dir + "/" + name; }
    // Writes the file and returns its DOS path.
    std::string Write(const std::string& name, const std::string& content) const
    {
        std::ofstream out(Host(name), std::ios::binary);
        out << content;
        EXPECT_TRUE(out.good()) << name;
        return "V:\\" + name;
    }

    std::string m_dir;
};

// Every cell different, so a restore that lands one cell off shows.
inline void FillPattern()
{
    uint8_t* mem = pc::VideoMemory(0);
    const int cells = pc::Video().Columns * pc::Video().Rows;
    for (int i = 0; i < cells; ++i) {
        mem[i * 2] = static_cast<uint8_t>('!' + i % 90);
        mem[i * 2 + 1] = static_cast<uint8_t>(i * 7 % 256);
    }
}

// The "DOS-Fehler" box of a file that did not open: its window from (15, 10), the title in
// the top frame line, the context on the window's second row.
inline void ExpectOpenErrorBox(const Picture& p, std::string_view dos_path)
{
    EXPECT_NE(p.Text(10, 15, 52).find("DOS-Fehler"), std::string::npos) << p.Text(10);
    EXPECT_EQ(p.Text(12, 17, static_cast<int>(dos_path.size()) + 13),
        "Datei " + std::string(dos_path)
            + " \x94"
              "ffnen");
    EXPECT_EQ(p.Attr(17, 12), 0x7F);
}

inline std::vector<uint8_t> VisiblePage()
{
    const uint8_t* mem = pc::VideoMemory(0);
    return { mem, mem + pc::VideoMemorySize() };
}

} // namespace viewer_test
