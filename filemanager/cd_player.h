#pragma once
// The audio CD player: its screen is an ANSI template ("CDP.ANS", a resource or a file in
// CDPath) drawn over the panels, in which "$" fields mark where the player writes its values
// and pairs of glyphs become mouse buttons. It polls the drive while no key waits, follows
// the disc, and leaves the disc playing when it closes.
//
// Template fields: "$" and a letter (either case); five of them take a width of one or two
// digits after the letter (blanks between are skipped). P track, A time in the track, G
// track length, T disc length, S highest track, C state, 1 CD title, L song title, B track
// bar ("b": the same with the large digits for A), D disc bar, V volume bar (its width is its
// height; "0" means 10). Buttons: the pairs DB DB stop, 7C 7C pause, 7C 3C previous track,
// 3C 3C back, 10 10 play, 3E 3E forward, 3E 7C next track, 1E 1F tray, F0 F0 leave.

#include "filemanager/cd_audio.h"
#include "filemanager/cd_catalogue.h"
#include "platform/short_string.h"

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace fm {

struct TemplateField {
    bool Present = false;
    int Column = 0;
    int Row = 0;
    uint8_t Attr = 0;
    int Width = 0;
};

struct PlayerButton {
    int Column = 0;
    int Row = 0;
    uint8_t Key = 0;
};

enum PlayerFieldIndex : int {
    FieldP,
    FieldA,
    FieldG,
    FieldT,
    FieldS,
    FieldC,
    Field1,
    FieldL,
    FieldB,
    FieldD,
    FieldV,
    FieldCount
};

struct PlayerState {
    std::array<TemplateField, FieldCount> Fields {};
    bool WideDigits = false;
    std::array<PlayerButton, 9> Buttons {};
    int PlayerVolume = 0; // 0 to 250 in steps of 10
    int ShownTrack = 0;
    int TrackCount = 0;
    int TrackSeconds = 0, TrackLengthSeconds = 0, DiscSeconds = 0, DiscLengthSeconds = 0;
    int LastTimeSum = 0;
    bool Playing = false;
    bool DoorOpen = false;
    bool NoDisc = false;
    QChannelInfo Q {};
    CdTexts Texts;
    std::vector<uint8_t> ScreenSave;
    // The one (total, value) pair every progress bar shares.
    int32_t BarTotal = 0;
    int32_t BarValue = 0;
};

PlayerState& Player();
void ResetPlayer();

void RunCdPlayer();

// The pieces, for tests.
// Feeds a template (its first 4000 bytes, up to a 1Ah) to the ANSI writer, recording the
// fields and buttons.
void FeedPlayerTemplate(std::string_view bytes);
bool DrawPlayerTemplate(); // true when the template could not be opened
void RedrawPlayerFields(QChannelInfo& q);
void DrawPlayerTitles();
void ShowPlayerState(int flags);
void DrawVolumeBar();
void VerticalBar(int column, int row, int height, int32_t total, int32_t value, uint8_t attr);
void ProgressBar(int column, int row, int width, int32_t total, int32_t value, uint8_t attr);
void PlayFrom(int track);
void LoadDiscInfo();
pc::ShortString<2> TwoDigits(int n);
pc::ShortString<4> WideDigits(int n);
// Handles one key of the player's table (after upper-casing, mouse buttons give the same
// codes); false for Esc.
bool PlayerKey(uint8_t key);
void PlayerIdleStep();

} // namespace fm
