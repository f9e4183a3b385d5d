#pragma once
// Running a command in place ("Befehl intern ausführen"): the command interpreter named by
// COMSPEC runs while the file manager stays loaded. The program's memory block (the arena of
// its heap records and buffers) is copied to extended memory, or to the hidden swap file
// KARU$SWP in this instance's hand-off directory when no XMS block of that size can be had,
// and given back to the host; the screen and the terminal go to the command (the start
// screen, cooked mode, no mouse or keyboard protocols, the real standard output and error).
// Afterwards the memory comes back byte for byte and is checked, and the file manager's
// screen mode, mouse, handlers, palette and screen come back as they were: tags, panels and
// histories are untouched.

#include "platform/dos/dos.h"
#include "platform/short_string.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace fm {

// Every write, read and copy of the swap moves at most this much.
inline constexpr uint32_t SwapChunk = 32768;

// The swap of the whole arena to one medium and back.
class ArenaSwap {
public:
    // swap_path: the DOS path of the swap file, used when XMS cannot take the arena.
    explicit ArenaSwap(std::string swap_path);
    ~ArenaSwap(); // frees what is still held: the XMS block, the swap file

    // Step 2: XMS when it is there and a block of the arena's size can be had and locked,
    // else the swap file, created hidden. False when it cannot be created (Error()).
    bool Choose();
    bool UsesXms() const { return m_xms; }
    uint8_t XmsLastError() const { return m_xms_error; }
    pc::DosError Error() const { return m_error; }
    // The kilobytes of the XMS block: the arena's bytes div 1024, plus 1.
    static uint16_t BlockKb();

    // Step 8: the arena out, with the progress text given to write piece by piece. False
    // when the swap file could not take it all (a full disk: Error() is DosDiskFull).
    bool Out(const std::function<void(std::string_view)>& write);
    // Step 12: back in. False when the swap file cannot be opened (Error()); Intact() then
    // tells whether what came back is what went out.
    bool In(const std::function<void(std::string_view)>& write);
    bool Intact() const { return m_intact; }
    // The swap file goes (and the XMS block is given back).
    void Discard();

private:
    std::string m_path;
    bool m_xms = false;
    bool m_file_made = false;
    uint8_t m_xms_error = 0;
    uint16_t m_handle = 0;
    uint32_t m_linear = 0;
    uint16_t m_file = 0;
    bool m_file_open = false;
    pc::DosError m_error = pc::DosOk;
    uint64_t m_checksum = 0;
    bool m_intact = false;
};

struct InPlaceState {
    // How the program ends on the failures that end it; empty: pc::Exit. Tests record the
    // code here, and RunInPlace then returns.
    void (*EndProgram)(int code) = nullptr;
    // How a key is awaited on the DOS screen; empty: from the terminal.
    void (*WaitKey)() = nullptr;
};

InPlaceState& InPlace();
void ResetInPlace();

// The swap file of this instance, in DOS form.
pc::PathString SwapFilePath();

// Runs COMSPEC with command_line (cut to 127 characters; empty: the interpreter for the
// user until they leave it) in the host directory of the current DOS directory, with the
// memory swapped out; returns when it has ended and memory and screen are back.
void RunInPlace(std::string_view command_line);

} // namespace fm
