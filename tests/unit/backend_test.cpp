#include "platform/pc/backend.h"
#include "platform/pc/bios_data.h"
#include "platform/pc/headless.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/mouse.h"
#include "platform/pc/video.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace {

// A back end of its own, as the terminal or a window would be: it does nothing, so what the
// program finds after installing it is what installing gave.
class QuietBackend final : public pc::Backend {
public:
    void WaitInput(int64_t) override { }
    void Present() override { }
};

// Everything a program may have changed on the PC before another back end takes over.
void ChangeTheMachine()
{
    pc::SetTextMode(94, 50);
    for (int i = 0; i < 256; ++i)
        pc::SetDacRegister(i, { 1, 2, 3 });
    pc::SetPaletteRegisters({});
    pc::SetBlink(false);
    pc::SetCursorShape(0x26, 0x00);
    pc::SetShiftFlags(pc::KeyAlt);
    pc::StoreKey(pc::KeyF1);
    pc::SetMouseHardware(pc::MouseHardware::Present);
    pc::MouseResetDriver();
    pc::MouseShowPointer();
}

TEST(Backend, EveryBackEndStartsFromThePowerOnMachine)
{
    pc::headless::Start();
    ChangeTheMachine();
    pc::InstallBackend(std::make_unique<QuietBackend>());

    // The VGA's own colours, through the default palette registers: brown is EGA colour 14h,
    // the bright colours 38h-3Fh.
    const pc::Rgb expected[16] = { { 0, 0, 0 }, { 0, 0, 170 }, { 0, 170, 0 }, { 0, 170, 170 },
        { 170, 0, 0 }, { 170, 0, 170 }, { 170, 85, 0 }, { 170, 170, 170 }, { 85, 85, 85 },
        { 85, 85, 255 }, { 85, 255, 85 }, { 85, 255, 255 }, { 255, 85, 85 }, { 255, 85, 255 },
        { 255, 255, 85 }, { 255, 255, 255 } };
    for (int i = 0; i < 16; ++i) {
        const pc::Rgb seen = pc::AttributeColour(i);
        EXPECT_TRUE(seen == expected[i]) << "colour " << i << ": " << int { seen.R } << ","
                                         << int { seen.G } << "," << int { seen.B };
    }
    EXPECT_EQ(pc::Video().Columns, 80);
    EXPECT_EQ(pc::Video().Rows, 25);
    EXPECT_EQ(pc::VideoMemorySize(), 80u * 25 * 2);
    EXPECT_EQ(pc::BiosWord(pc::BiosScreenColumns), 80);
    EXPECT_EQ(pc::BiosByte(pc::BiosScreenRows), 24);
    EXPECT_EQ(pc::BiosWord(pc::BiosCrtcPort), 0x3D4);
    EXPECT_TRUE(pc::BlinkEnabled());
    EXPECT_TRUE(pc::CursorVisible());
    EXPECT_EQ(pc::ShiftFlags(), 0);
    EXPECT_EQ(pc::KeysWaiting(), 0);
    EXPECT_FALSE(pc::Mouse().Installed);
    EXPECT_EQ(pc::Mouse().Hardware, pc::MouseHardware::FromBackend);
    pc::headless::Start(); // the other tests find the headless back end again
}

} // namespace

namespace {

// Sets an environment variable for one scope and puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value)
        : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

TEST(BackendChoice, TheWindowByEnvironmentOrHostSetting)
{
    const auto dir
        = std::filesystem::temp_directory_path() / ("karu-display-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "karu");
    ScopedEnv config("XDG_CONFIG_HOME", dir.c_str());
    struct Case {
        const char* What;
        const char* Variable; // KARU_DISPLAY
        const char* File; // the setting file's contents, nullptr for none
        bool Window;
    };
    const Case cases[] = {
        { "nothing: the terminal", nullptr, nullptr, false },
        { "the variable", "window", nullptr, true },
        { "the setting file", nullptr, "window\n", true },
        { "the variable before the file", "terminal", "window\n", false },
        { "another word in the file", nullptr, "fenster\n", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        ScopedEnv display("KARU_DISPLAY", c.Variable);
        std::filesystem::remove(dir / "karu" / "display");
        if (c.File)
            std::ofstream(dir / "karu" / "display") << c.File;
        EXPECT_EQ(pc::WindowWanted(), c.Window);
    }
    // Without a display the window cannot start, and says why in one German line.
    ScopedEnv x("DISPLAY", nullptr);
    ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
    std::string why;
    EXPECT_FALSE(pc::WindowAvailable(why));
    EXPECT_EQ(why.rfind("Kein Fenster", 0), 0u) << why;
    std::filesystem::remove_all(dir);
}

} // namespace
