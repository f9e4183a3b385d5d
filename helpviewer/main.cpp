// The help viewer's program entry.
#include "helpviewer/help_viewer.h"

int main(int argc, char** argv)
{
    return hv::RunHelpViewer(argc, argv);
}
