#pragma once
// Extended memory and its driver. The PC has KARU_XMS kilobytes of extended memory above
// 1 MB (default 16384; 0: no extended memory, and no driver answers), backed by host memory
// that is taken only where a block is used. The XMS driver hands it out in blocks of whole
// kilobytes under handles, with the calls of version 2.0: query free memory, allocate, free,
// lock (for the block's 32-bit linear address), unlock and handle information; each gives
// the driver's error code as BL would. The first 64 KB (the high memory area) are never
// handed out.
//
// The BIOS block move (interrupt 15h function 87h) copies words between any two linear
// addresses the PC has: conventional memory that is mapped (the program's memory block)
// and extended memory.

#include <cstdint>
#include <span>

namespace pc {

inline constexpr uint32_t ExtendedMemoryStart = 0x100000;
inline constexpr uint16_t HighMemoryAreaKb = 64;
inline constexpr int XmsHandleCount = 32;

// The driver's error codes (BL).
enum XmsError : uint8_t {
    XmsOk = 0x00,
    XmsNotImplemented = 0x80,
    XmsOutOfMemory = 0xA0, // all extended memory is allocated
    XmsOutOfHandles = 0xA1,
    XmsInvalidHandle = 0xA2,
    XmsBlockNotLocked = 0xAA,
    XmsBlockLocked = 0xAB,
    XmsLockOverflow = 0xAC,
};

// Puts the extended memory and the driver back to the power-on state: nothing allocated,
// kb kilobytes in all (-1: from KARU_XMS).
void ResetExtendedMemory(int32_t kb = -1);

// Interrupt 2Fh function 4300h: AL = 80h when a driver is there.
bool XmsInstalled();

// 08h: the largest free block in KB (AX); total_kb the free memory in all (DX).
uint16_t XmsQueryFree(uint16_t& total_kb, uint8_t& error);
// 09h: a block of kb kilobytes.
bool XmsAllocate(uint16_t kb, uint16_t& handle, uint8_t& error);
// 0Ah.
bool XmsFree(uint16_t handle, uint8_t& error);
// 0Ch: the block's 32-bit linear address (DX:BX).
bool XmsLock(uint16_t handle, uint32_t& linear, uint8_t& error);
// 0Dh.
bool XmsUnlock(uint16_t handle, uint8_t& error);
// 0Eh.
struct XmsHandleInfo {
    uint8_t LockCount = 0; // BH
    uint8_t FreeHandles = 0; // BL
    uint16_t SizeKb = 0; // DX
};
bool XmsGetHandleInformation(uint16_t handle, XmsHandleInfo& info, uint8_t& error);

// Conventional memory that the block move reaches: bytes at host from linear address on.
void MapConventionalMemory(uint32_t linear, uint8_t* host, uint32_t bytes);

// Interrupt 15h function 87h with the 48-byte descriptor table (source descriptor at 10h,
// destination at 18h: limit, 24-bit base, access byte; the base's top byte at offset 7 of
// each) and CX = words. Returns AH: 0 on success, 02h when an address lies outside the
// memory the PC has or beyond a descriptor's limit.
uint8_t BiosMoveBlock(std::span<const uint8_t, 48> descriptors, uint16_t words);
// A descriptor table for one move, as the callers fill it.
void FillMoveDescriptors(std::span<uint8_t, 48> descriptors, uint32_t source, uint32_t target);

} // namespace pc
