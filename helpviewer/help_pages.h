#pragma once
// The page display of a help file: one line of markup rendered into the page window (or
// into plain text for printing), and the page loop with its references, index, pop-up
// topics and history.
//
// The markup of a line, in the order it is worked:
//   a tab                 blanks up to the next multiple of 8
//   #IDX(n,text)          a cross reference to topic n; ##IDX(n,text) shows topic n in a
//                         pop-up window instead
//   #REP(c,k)  #REP("s",k)  character code c repeated k + 1 times (plus the horizontal
//                         offset), or the text s k times; k = -1 is the window's width
//   ~14~ ... ~  ~$4F~ ... ~   a colour: 0 to 15 the foreground, above 15 the whole
//                         attribute, "$" hexadecimal; the lone "~" ends it
//   ~~                    one "~"
// A line beginning with #PAGE (optionally followed by n) starts a new page (when at most n
// rows are left on the current one).

#include "helpviewer/help_file.h"
#include "platform/short_string.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace hv {

inline constexpr size_t PageRefLimit = 51;

// A cross reference of the page on screen: the start of its text in the rendered line
// (1-based) and on the page.
struct PageRef {
    int Column = 0;
    int Row = 0;
    int Length = 0;
    int Topic = 0;
    uint8_t Colour = 0;
    bool Popup = false;
};

struct HelpPagesState {
    // The display settings; the program sets them from its settings (SetHelpColours).
    uint8_t FrameAttr = 0x77;
    uint8_t TextAttr = 0x70;
    uint8_t TitleAttr = 0xCF;
    uint8_t PageCountAttr = 0x1F;
    uint8_t RefAttr = 0x1E;
    uint8_t PopupRefAttr = 0x3F;
    uint8_t SelectedRefAttr = 0x4F;
    uint8_t IndexFrameAttr = 0x1E; // the index dialog: IndexColor, the reference colour, 9Fh
    uint8_t IndexFillAttr = 0x1E;
    uint8_t IndexTitleAttr = 0x9F;

    std::vector<PageRef> Refs;
    int Selected = 0;
    std::vector<uint8_t> ColourStack;
    uint8_t Colour = 0x70; // the colour the next character is drawn in
    int HorizontalOffset = 0;
    int WidestEnd = 0; // of the lines rendered since the last redraw began
    int InnerWidth = 78; // the page window's, for "#REP(c,-1)"

    // The topic shown.
    int Window = -1;
    int Topic = -1;
    TopicRecord Record;
    std::vector<pc::String255> Lines; // page-break fill lines are empty
    int FirstShown = 0; // index into Lines
    int Page = 1;
    int Pages = 1;
    int PageHeight = 23;
    bool Beep = false;

    // A left press on the page, recorded by the mouse handler.
    bool Clicked = false;
    int ClickColumn = 0;
    int ClickRow = 0;

    // The program's services behind F1, F2 and F3: the key help box, loading another file
    // (true when one was loaded), printing the topic.
    std::function<void()> KeyHelp;
    std::function<bool()> LoadOther;
    std::function<bool()> Print;
};

HelpPagesState& HelpPages();
void ResetHelpPages(); // for tests: the defaults, no services

// The text and reference colours. A reference colour on the text's own background gets the
// next background, so that references stand out.
void SetHelpColours(uint8_t text_attr, uint8_t ref_attr);

enum class RenderMode {
    Draw,
    Print,
};

// Renders one line of markup at the page row (Draw: into the window, recording its
// references) and returns its plain text (tabs expanded, references reduced to their text,
// repeats expanded, colour codes removed).
std::string RenderLine(int row, std::string_view line, int window, RenderMode mode);

// The lines of a topic with its page breaks worked in, for pages of page_height rows.
std::vector<pc::String255> LayOutTopic(const std::vector<pc::String255>& raw, int page_height);

// The page loop on the open help file, from the topic (-1: the start topic) until Esc or
// until a topic cannot be found.
void ShowHelp(int topic, bool beep);
// The index dialog: the chosen entry's topic, or -1.
int ShowIndex();
// The topic's lines as they stand in a centred window until a key is pressed.
void ShowPopupTopic(int number);

// A whole number as the help files write it: decimal or "$" and hexadecimal digits, with a
// sign; false for anything else or beyond 32 bits.
bool ConvertNumber(std::string_view text, int32_t& value);

} // namespace hv
