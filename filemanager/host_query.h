#pragma once
// What karu, karuexe and karucmd answer to the host's usual "--help" and "--version"
// (German, as the programs are; on standard output, before the terminal is taken).

namespace fm {

inline constexpr const char* g_version_answer = "KARU V1.24\n";

inline constexpr const char* g_karu_help = R"(Aufruf: karu [/I:Datei] [/DEBUG] [/CD] [/Mn:Maske]
Dateimanager mit zwei Fenstern.

  /I:Datei    Einstellungsdatei statt KARU.INI im Programmverzeichnis
  /DEBUG      Stapeldateien vor dem Ausführen im Textbetrachter zeigen
  /CD         gleich den CD-Spieler starten
  /Mn:Maske   Dateimaske des Fensters n (1 links, 2 rechts), z. B. /M1:*.TXT
  --help      diese Hilfe;  --version  die Version

Umgebung: KARUHOME (Programmverzeichnis), KARUDRIVES (weitere Laufwerke,
z. B. D=/mnt/daten), KARU_COLORS=16, KARU_ESCDELAY. Mehr in "man karu".
)";

inline constexpr const char* g_karucmd_help = R"(Aufruf: karucmd /C Stapeldatei|Befehlszeile
        karucmd /L
        karucmd
Befehlsinterpreter der Stapeldateien von KARU. Ohne /C startet die Shell des
Benutzers im aktuellen Verzeichnis; /L listet die markierten Dateien.
Mehr in "man karucmd".
)";

} // namespace fm
