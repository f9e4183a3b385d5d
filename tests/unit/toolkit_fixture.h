#pragma once
// A fresh toolkit on the headless back end, with a mouse, and a way to look at the screen
// while a dialog or menu waits for input: a scripted mouse movement runs a handler at
// interrupt time, and that handler takes a picture of the screen (handlers may read).

#include "platform/pc/headless.h"
#include "platform/pc/mouse.h"
#include "platform/pc/video.h"
#include "toolkit/dialogs.h"
#include "toolkit/input.h"
#include "toolkit/input_lines.h"
#include "toolkit/list_boxes.h"
#include "toolkit/menus.h"
#include "toolkit/screen.h"
#include "toolkit/windows.h"

#include <cstdint>
#include <string>
#include <vector>

namespace toolkit_test {

inline void StartToolkit(int columns = 80, int rows = 25)
{
    pc::headless::Start(columns, rows);
    pc::SetMouseHardware(pc::MouseHardware::Present);
    tk::ResetScreen();
    tk::ResetInput();
    tk::InitMouse();
    tk::InitWindows();
    tk::ResetMenus();
    tk::InitDialogs();
    tk::ResetInputLines();
    tk::ResetListBoxes();
}

// Every cell different, so a restore that lands one cell off shows.
inline void FillPattern()
{
    uint8_t* mem = pc::VideoMemory(0);
    const int cells = pc::Video().Columns * pc::Video().Rows;
    for (int i = 0; i < cells; ++i) {
        mem[i * 2] = static_cast<uint8_t>('!' + i % 90);
        mem[i * 2 + 1] = static_cast<uint8_t>(i * 7 % 256);
    }
}

inline std::vector<uint8_t> VisiblePage()
{
    const uint8_t* mem = pc::VideoMemory(0);
    return { mem, mem + pc::VideoMemorySize() };
}

struct Picture {
    std::vector<uint8_t> Cells; // the visible page
    pc::CursorInfo Cursor {};
    bool CursorVisible = false;

    std::string Text(int column, int row, int length) const
    {
        std::string s;
        const int columns = pc::Video().Columns;
        for (int x = column; x < column + length; ++x)
            s += static_cast<char>(Cells[static_cast<size_t>(((row - 1) * columns + x - 1) * 2)]);
        return s;
    }
    uint8_t Attr(int column, int row) const
    {
        const int columns = pc::Video().Columns;
        return Cells[static_cast<size_t>(((row - 1) * columns + column - 1) * 2 + 1)];
    }
};

inline std::vector<Picture>& Pictures()
{
    static std::vector<Picture> pictures;
    return pictures;
}

inline void TakePicture(uint16_t, uint16_t, uint16_t)
{
    Pictures().push_back({ VisiblePage(), pc::GetCursor(), pc::CursorVisible() });
}

// From now on each scripted PushPicture takes a picture when the program next waits.
inline void EnablePictures()
{
    Pictures().clear();
    tk::AddMouseHandler(pc::MouseMoved, &TakePicture);
}

// A movement to a cell far from everything (the bottom right corner, then back one cell,
// so that every picture is a movement). The pause keeps it apart from the keys before it.
inline void PushPicture()
{
    static bool toggle = false;
    toggle = !toggle;
    pc::headless::PushPause(1);
    pc::headless::PushMouse({ .Action = pc::MouseReport::Kind::Motion,
        .Button = 3,
        .Column = pc::Video().Columns - (toggle ? 1 : 2),
        .Row = pc::Video().Rows - 1 });
    pc::headless::PushPause(1);
}

inline pc::MouseReport Press(int column, int row)
{
    return {
        .Action = pc::MouseReport::Kind::Press, .Button = 0, .Column = column - 1, .Row = row - 1
    };
}

inline pc::MouseReport Release(int column, int row)
{
    return {
        .Action = pc::MouseReport::Kind::Release, .Button = 0, .Column = column - 1, .Row = row - 1
    };
}

// A left click on a 1-based cell, kept apart from what comes before and after.
inline void PushClick(int column, int row)
{
    pc::headless::PushPause(1);
    pc::headless::PushMouse(Press(column, row));
    pc::headless::PushPause(1);
    pc::headless::PushMouse(Release(column, row));
    pc::headless::PushPause(1);
}

inline void PushKeysApart(const std::vector<uint16_t>& keys)
{
    for (uint16_t k : keys) {
        pc::headless::PushKey(k);
        pc::headless::PushPause(1);
    }
}

} // namespace toolkit_test
