#include "filemanager/startup.h"

namespace fm {

int RunFileManager(int, char**)
{
    return 0;
}

} // namespace fm
