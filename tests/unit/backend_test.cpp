#include "platform/pc/backend.h"
#include "platform/pc/bios_data.h"
#include "platform/pc/headless.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/mouse.h"
#include "platform/pc/video.h"

#include <gtest/gtest.h>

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
