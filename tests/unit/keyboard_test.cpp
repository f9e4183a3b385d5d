/*
 * Checks the PC keyboard buffer, a ring that gives keys back in the order they were stored and
 * refuses a sixteenth, and the translation of typed characters into 16-bit PC key codes. The
 * buffer tests start the headless back end first; the translation is a plain lookup that needs no
 * such start.
 */
#include "platform/pc/headless.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/pc_keys.h"

#include <gtest/gtest.h>

namespace {

TEST(Keyboard, BufferHoldsFifteenKeysInOrder)
{
    pc::headless::Start();
    for (uint16_t k = 1; k <= 15; ++k)
        EXPECT_TRUE(pc::StoreKey(k)) << k;
    EXPECT_FALSE(pc::StoreKey(16)); // one slot of the ring always stays free
    for (uint16_t k = 1; k <= 15; ++k)
        EXPECT_EQ(pc::ReadKey(), k);
    EXPECT_FALSE(pc::CheckKey().has_value());
}

TEST(Keyboard, CheckDoesNotTakeTheKey)
{
    pc::headless::Start();
    pc::headless::PushKey(pc::KeyF1);
    EXPECT_EQ(pc::CheckKey(), pc::KeyF1);
    EXPECT_EQ(pc::ReadKey(), pc::KeyF1);
}

TEST(PcKeys, TypedCharactersGiveTheirPcCodes)
{
    struct Case {
        uint8_t Char;
        uint16_t Key;
    };
    static constexpr Case cases[] = {
        { 'a', 0x1E61 }, { 'A', 0x1E41 }, { '1', 0x0231 }, { ' ', 0x3920 },
        { 0x0D, 0x1C0D }, // Enter
        { 0x1B, 0x011B }, // Esc
        { 0x01, 0x1E01 }, // Ctrl+A
        { 0x84, 0x2884 }, // ä on the German keyboard's key
        { 0xE1, 0x0CE1 }, // ß
    };
    // The high byte is the key's scan code and the low byte the character: 'a' is 1Eh and 61h.
    // With Alt the low byte is 0, as in 2D00h for 'x'.
    for (const auto& c : cases)
        EXPECT_EQ(pc::KeyForChar(c.Char), c.Key) << int(c.Char);
    EXPECT_EQ(pc::AltKeyForChar('x'), 0x2D00);
    EXPECT_EQ(pc::AltKeyForChar('1'), 0x7800);
    EXPECT_EQ(pc::AltKeyForChar('0'), 0x8100);
}

} // namespace
