// The command interpreter karucmd, named by COMSPEC: runs the batch hand-off of the file
// manager, single command lines, and the user's shell.
#include "filemanager/host_query.h"
#include "platform/dos/command_interpreter.h"
#include "platform/runtime.h"

int main(int argc, char** argv)
{
    if (pc::AnswerHostQuery(argc, argv, fm::g_version_answer, fm::g_karucmd_help))
        return 0;
    return pc::CommandInterpreterMain(argc, argv);
}
