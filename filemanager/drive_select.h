#pragma once
// The two choosers the panel loop opens for the active panel: the drive selection, which
// lists every drive with its kind, and the file mask dialog with the attribute filter.

#include <string_view>

namespace fm {

// The name of a drive kind as the drive list shows it.
std::string_view DriveKindName(int kind);

// The upper-case letter of the chosen drive, or 0 when the menu was left with Esc.
char ChooseDrive();

// Edits the active panel's mask and attribute filter; true when confirmed with "~OK".
bool MaskDialog();

} // namespace fm
