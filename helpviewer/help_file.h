#pragma once
// Reading a help file: the header with its titles, the index, the topic directory and a
// topic's lines, all unscrambled. The file stays open from OpenHelpFile until another file
// is opened or the program ends, and is read through a resource slot, so a help file may
// also ride inside the executable.
//
// Every read is bounded by the file: a damaged offset or count gives fewer lines or
// entries, never a read beyond the end.

#include "helpviewer/help_format.h"
#include "platform/short_string.h"
#include "toolkit/dialogs.h"

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace hv {

struct HelpFile {
    int Slot = -1;
    bool Open = false;
    pc::ShortString<80> Title; // the file name + ".HLP" when the header has none
    pc::PathString TextName; // shown in the key help box and at the end
    pc::ShortString<80> IndexTitle;
    int StartTopic = 0;
    int TopicCount = 0;
    bool HasIndex = false;
    tk::ListItem* IndexList = nullptr; // the index texts, for the index list box
    std::vector<uint8_t> IndexTopics; // parallel to IndexList
};

// The topics the user came through: the topic shown at each depth and the page the user
// was on when leaving it. Opening a help file starts it again at depth 0.
inline constexpr int HistoryLimit = 50;
struct HelpHistory {
    std::array<int, HistoryLimit + 1> Topic {};
    std::array<int, HistoryLimit + 1> Page {};
    int Depth = 0;
};

HelpFile& CurrentHelpFile();
HelpHistory& History();
// Closes the help file: for tests and the end of the program.
void CloseHelpFile();

enum OpenResult : int {
    OpenOk = 0,
    OpenNotAHelpFile = -1,
};

// Opens name + ".HLP". 0 on success; -1 when it is no help file (signature, no topics);
// the DOS error of a failed open otherwise. The file open before is closed only once the
// new one is accepted, so a failed open leaves it usable.
int OpenHelpFile(std::string_view name);

struct TopicRecord {
    int Number = 0;
    int Width = 0;
    int Lines = 0;
    pc::ShortString<40> Title;
    uint32_t Offset = 0;
};

// Reads the topic directory from its start until a record carries the number; false when
// none does (or the number is negative).
bool FindTopic(int number, TopicRecord& record);
// The topic's lines, unscrambled; fewer when the file ends first.
std::vector<pc::String255> ReadTopicLines(const TopicRecord& record);

} // namespace hv
