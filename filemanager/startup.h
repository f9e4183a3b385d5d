#pragma once
// The start of the file manager: everything from program start until the panel loop takes
// the keyboard, and the exit handler that runs at every end.

namespace fm {

int RunFileManager(int argc, char** argv);

} // namespace fm
