/*
 * Keeps a 256-byte image of the BIOS data area and gives access to it by offset. Words and dwords
 * are put together from byte accesses, low byte first, so a wide read also passes through
 * BiosByte, which brings the timer ticks up to date before it answers.
 */
#include "platform/pc/bios_data.h"

#include "platform/pc/timer.h"

namespace pc {

namespace {
    BiosDataState g_bios;
}

BiosDataState& BiosData()
{
    return g_bios;
}

void ResetBiosData()
{
    g_bios = {};
    SetBiosWord(BiosScreenColumns, 80);
    SetBiosByte(BiosScreenRows, 24);
    SetBiosWord(BiosCrtcPort, 0x3D4);
    SetBiosByte(BiosModeControl, 0x29); // mode 3 with blinking on, as the BIOS leaves it
    SetBiosWord(BiosCharHeight, 16);
    SetBiosWord(BiosCursorShape, 0x0607);
}

uint8_t BiosByte(uint16_t offset)
{
    if (offset == BiosTimerTicks || offset == BiosTimerTicks + 1 || offset == BiosTimerTicks + 2
        || offset == BiosTimerTicks + 3)
        SetBiosDword(BiosTimerTicks, BiosTicks());
    // The mask wraps the offset into the array: 0x100 reads byte 0.
    return g_bios.Bytes[offset & 0xFF];
}

uint16_t BiosWord(uint16_t offset)
{
    return static_cast<uint16_t>(BiosByte(offset) | BiosByte(offset + 1) << 8);
}

uint32_t BiosDword(uint16_t offset)
{
    return BiosWord(offset) | static_cast<uint32_t>(BiosWord(offset + 2)) << 16;
}

void SetBiosByte(uint16_t offset, uint8_t value)
{
    g_bios.Bytes[offset & 0xFF] = value;
}

void SetBiosWord(uint16_t offset, uint16_t value)
{
    SetBiosByte(offset, value & 0xFF);
    SetBiosByte(offset + 1, value >> 8);
}

void SetBiosDword(uint16_t offset, uint32_t value)
{
    SetBiosWord(offset, value & 0xFFFF);
    // 0x12345678 stored at 0x6C becomes the bytes 78 56 34 12.
    SetBiosWord(offset + 2, value >> 16);
}

} // namespace pc
