#pragma once
// Screen modes: colour text mode 3 with 25, 30, 34, 43, 50 or 60 rows and 80 or 94
// columns. The BIOS data area and the console window follow the new size, so every other
// module sees it.

namespace tk {

// Columns other than 80 and 94 become 80; rows other than the six modes become 25. With
// own_font 1 the program's own character set of the mode is loaded.
void SetScreenMode(int rows, int columns, int own_font);

bool IsAcceptedRowCount(int rows);
bool IsAcceptedColumnCount(int columns);

} // namespace tk
