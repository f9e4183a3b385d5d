#pragma once
// The headless back end of the tests: cells in memory, a virtual clock, and a script of
// keys, mouse reports and pauses that the program reads as if typed. No host terminal.

#include "platform/pc/mouse.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace pc::headless {

// Resets the whole PC (and the exit procedures), installs the headless back end with its
// virtual clock, and sets the text mode.
void Start(int columns = 80, int rows = 25);

// The script. Each wait of the program delivers the next events in order, as many as the
// keyboard buffer takes; a pause lets that much virtual time pass first. Work takes no
// virtual time: a look for input during it takes only the events before the next pause
// (a test makes input arrive in the middle of work by pushing it from a seam).
void PushKey(uint16_t key);
void PushKeys(std::initializer_list<uint16_t> keys);
void PushText(std::string_view cp437_text); // each character as its PC key code
void PushMouse(const MouseReport& report);
void PushPause(int64_t ms);
void PushShiftFlags(uint8_t flags);
// Text that arrives at the console-output catcher as if the program had written it.
void PushConsoleOutput(std::string_view bytes);
bool ScriptDone();

// What the screen shows: a row's characters (code page 437) or attributes, 1-based rows.
std::string RowText(int row);
std::string RowText(int row, int column, int length);
std::vector<uint8_t> RowAttributes(int row);
uint8_t AttributeAt(int column, int row);
char CharAt(int column, int row);

// How often the program presented its screen.
int PresentCount();
// How often the speaker beeped (the back end's bell).
int BellCount();
// The virtual clock.
int64_t Now();

} // namespace pc::headless
