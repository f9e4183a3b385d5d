// The file manager's program entry.
#include "filemanager/host_query.h"
#include "filemanager/startup.h"
#include "platform/runtime.h"

// Answers a host query and ends with 0, otherwise runs the file manager for its code.
int main(int argc, char** argv)
{
    if (pc::AnswerHostQuery(argc, argv, fm::g_version_answer, fm::g_karu_help))
        return 0;
    return fm::RunFileManager(argc, argv);
}
