/*
 * Holds typed keys in a ring buffer between the back end, which adds them with StoreKey, and the
 * program, which takes them with ReadKey. Equal Head and Tail mean empty. CheckKey and ReadKey
 * call the back end when no key is stored, and it fills the buffer during that call.
 */
#include "platform/pc/keyboard.h"

#include "platform/pc/backend.h"
#include "platform/pc/bios_data.h"

namespace pc {

namespace {
    KeyboardState g_keyboard;

    uint8_t NextSlot(uint8_t slot)
    {
        return static_cast<uint8_t>((slot + 1) % 16);
    }
} // namespace

KeyboardState& Keyboard()
{
    return g_keyboard;
}

void ResetKeyboard()
{
    g_keyboard = {};
    SetBiosByte(BiosKeyboardFlags, 0);
}

bool StoreKey(uint16_t key)
{
    auto& kb = Keyboard();
    uint8_t next_tail = NextSlot(kb.Tail);
    // With Head 0 and Tail 15 the next slot is 0, so a 16th key is refused; storing it would make
    // the buffer look empty.
    if (next_tail == kb.Head)
        return false; // Full: the caller gets the answer INT 16h function 05h gives.
    kb.Buffer[kb.Tail] = key;
    kb.Tail = next_tail;
    return true;
}

int KeysWaiting()
{
    // Adding 16 covers a wrapped Tail: Head 14 and Tail 2 give 4 keys.
    return (g_keyboard.Tail - g_keyboard.Head + 16) % 16;
}

std::optional<uint16_t> CheckKey()
{
    if (KeysWaiting() == 0)
        ActiveBackend().WaitInput(0);
    if (KeysWaiting() == 0)
        return std::nullopt;
    return g_keyboard.Buffer[g_keyboard.Head];
}

uint16_t ReadKey()
{
    // A wait can end without a key, for example after a mouse report, hence the loop.
    while (KeysWaiting() == 0)
        ActiveBackend().WaitInput(-1);
    uint16_t key = g_keyboard.Buffer[g_keyboard.Head];
    g_keyboard.Head = NextSlot(g_keyboard.Head);
    return key;
}

void FlushKeys()
{
    g_keyboard.Head = g_keyboard.Tail = 0;
}

uint8_t ShiftFlags()
{
    return BiosByte(BiosKeyboardFlags);
}

void SetShiftFlags(uint8_t flags)
{
    SetBiosByte(BiosKeyboardFlags, flags);
}

} // namespace pc
