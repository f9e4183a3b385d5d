// Compiled with the machine's include directory only: the include below must not be found,
// because the PC never uses DOS. A test builds this and expects the build to fail.
#include "platform/dos/dos.h"
