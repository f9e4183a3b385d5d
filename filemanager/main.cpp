// The file manager's program entry.
#include "filemanager/startup.h"

int main(int argc, char** argv)
{
    return fm::RunFileManager(argc, argv);
}
