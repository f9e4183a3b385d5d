// The help viewer's program entry.
#include "helpviewer/help_viewer.h"
#include "platform/runtime.h"

namespace {

// Offers the help and version texts to the host query first, and starts the viewer only when that
// query did not answer.
constexpr const char* g_help = R"(Aufruf: notavis
Hilfeprogramm: zeigt die Hilfedatei, die HELP.INI im Programmverzeichnis nennt
(ohne Eintrag NOTAVIS.HLP). Es nimmt keine Argumente.

  --help      diese Hilfe;  --version  die Version

Umgebung: KARUHOME (Programmverzeichnis), KARUDRIVES, KARU_COLORS,
KARU_ESCDELAY, KARULPT1 und KARULPT2 (Druckbefehl "|befehl" oder Datei).
)";

} // namespace

int main(int argc, char** argv)
{
    // An answered query ends with exit code 0; otherwise the viewer's own code is returned.
    if (pc::AnswerHostQuery(argc, argv, "NOTAVIS V1.1\n", g_help))
        return 0;
    return hv::RunHelpViewer(argc, argv);
}
