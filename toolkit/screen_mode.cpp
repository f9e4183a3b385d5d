#include "toolkit/screen_mode.h"

#include "platform/bios_data.h"
#include "platform/video.h"
#include "toolkit/screen.h"

namespace tk {

namespace {
    // Scan lines per character of each mode, as the VGA sets them.
    int CharacterHeight(int rows)
    {
        switch (rows) {
        case 25:
        case 30:
            return 16;
        case 34:
            return 14;
        default:
            return 8; // 43, 50 and 60 rows use the 8x8 set
        }
    }
}

bool IsAcceptedRowCount(int rows)
{
    return rows == 25 || rows == 30 || rows == 34 || rows == 43 || rows == 50 || rows == 60;
}

bool IsAcceptedColumnCount(int columns)
{
    return columns == 80 || columns == 94;
}

void SetScreenMode(int rows, int columns, int /*own_font*/)
{
    if (!IsAcceptedColumnCount(columns))
        columns = 80;
    if (!IsAcceptedRowCount(rows))
        rows = 25;
    pc::SetTextMode(columns, rows);
    const int height = CharacterHeight(rows);
    pc::SetBiosWord(pc::BiosCharHeight, static_cast<uint16_t>(height));
    // The underline cursor sits in the last two scan lines of the cell.
    if (height <= 12)
        pc::SetCursorShape(0x11, 0x12);
    else
        pc::SetCursorShape(0x0C, 0x0D);
    Screen().ConsoleWindow.BottomRight = static_cast<uint16_t>((rows - 1) << 8 | (columns - 1));
    InitScreen();
}

} // namespace tk
