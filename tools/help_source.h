#pragma once
// The readable source of a help file, and the compiler and decompiler between it and a
// .HLP file. The source is a UTF-8 text (code page 437 where it is no UTF-8):
//
//   .title Hilfe zu KARU        the help title (at most 50 characters)
//   .textname KARU V1.24        the help text name (40), shown in the key help box
//   .indextitle Stichwörter     the index title (50); empty shows "Hilfeindex"
//   .index 12 Die Tasten        an index entry: topic (0-255) and text (80)
//   .topic 12 Die Tasten        a topic: number (0-65535) and title (40); the first topic
//   .topic 7 width=40 Titel     is the start topic; width= sets the pop-up window's width
//                               (else the longest line)
//   .rem ...                    a comment
//   any other line              a line of the current topic, with its markup as it stands
//   ..text  and  .              a topic line ".text", and an empty line that is kept at the
//                               end of a topic (trailing empty lines are dropped otherwise)
//
// The compiler refuses what the format cannot hold (texts too long, numbers out of range,
// two topics with one number, an index entry or cross reference to a missing topic) with
// the source line, rather than cutting it silently. The decompiler writes a source that
// compiles to the same file.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace helpc {

struct SourceTopic {
    int Number = 0;
    int Width = -1; // -1: the longest line
    std::string Title; // code page 437
    std::vector<std::string> Lines;
};

struct SourceIndexEntry {
    int Topic = 0;
    std::string Text;
};

struct HelpSource {
    std::string Title;
    std::string TextName;
    std::string IndexTitle;
    std::vector<SourceIndexEntry> Index;
    std::vector<SourceTopic> Topics;
};

// Parses a source; false with a message naming the line when it is wrong.
bool ParseSource(std::string_view text, HelpSource& source, std::string& error);
// Builds the .HLP bytes; false with a message when the source does not fit the format.
bool CompileHelp(const HelpSource& source, std::string& bytes, std::string& error);
// Reads .HLP bytes back into a source; false when they are no help file.
bool DecompileHelp(std::string_view bytes, HelpSource& source, std::string& error);
// The source text of a help file, in UTF-8.
std::string WriteSource(const HelpSource& source);

} // namespace helpc
