// The command interpreter karucmd, named by COMSPEC: runs the batch hand-off of the file
// manager, single command lines, and the user's shell.
#include "platform/dos/command_interpreter.h"

int main(int argc, char** argv)
{
    return pc::CommandInterpreterMain(argc, argv);
}
