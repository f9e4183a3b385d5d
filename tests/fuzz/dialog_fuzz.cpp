// Random streams of keys, clicks, drags and pauses against a dialog holding every control
// kind, with the mouse pointer shown. Whatever happens, nothing crashes, Esc ends the
// dialog, and once the form is closed and the pointer hidden, the screen is exactly what
// it was before the dialog opened.

#include "platform/pc/headless.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/mouse.h"
#include "platform/pc/video.h"
#include "toolkit/dialogs.h"
#include "toolkit/input.h"
#include "toolkit/input_lines.h"
#include "toolkit/list_boxes.h"
#include "toolkit/screen.h"
#include "toolkit/windows.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Keys a user of this dialog types; Esc is kept for the end.
constexpr uint16_t Keys[] = {
    pc::KeyTab, pc::KeyShiftTab, pc::KeySpace, pc::KeyEnter, pc::KeyUp, pc::KeyDown, pc::KeyLeft,
    pc::KeyRight, pc::KeyHome, pc::KeyEnd, pc::KeyPgUp, pc::KeyPgDn, pc::KeyBackspace,
    pc::KeyDelete, pc::KeyF1, pc::KeyInsert,
    0x184F, // "O"
    0x1E61, // "a": the check box
    0x2D78, // "x"
    0x1300, // Alt+R: the option button
    0x2F00, // Alt+V: the list
    0x3100, // Alt+N: the input line
    0x1E01, // Ctrl+A
    0x0231, // "1"
    0x8184, // "ä"
};

void Fail(const char* why)
{
    std::fprintf(stderr, "dialog_fuzz: %s\n", why);
    std::abort();
}

// The script, three bytes per event. While a button is held, at most a few keys are typed
// before it comes up again: the headless keyboard buffer holds 15 keys and delivers nothing
// behind a key it cannot take, so a release behind many keys would never arrive (the
// terminal back end keeps such keys in a backlog and goes on reading).
class Script {
public:
    void Push(const uint8_t* data, size_t size)
    {
        for (size_t i = 0; i + 2 < size; i += 3)
            PushEvent(data[i] % 10, data[i + 1], data[i + 2]);
        // Every button comes up and Esc follows, more than once: a Space press swallows
        // the keys typed while it is held.
        pc::headless::PushPause(1);
        Mouse(Kind::Release, 3, 0, 0);
        for (int i = 0; i < 4; ++i) {
            pc::headless::PushPause(300);
            pc::headless::PushKey(pc::KeyEsc);
        }
    }

private:
    using Kind = pc::MouseReport::Kind;
    static constexpr int KeysWhileHeld = 8;

    void PushEvent(uint8_t op, uint8_t a, uint8_t b)
    {
        const int column = a % 80;
        const int row = b % 25;
        const uint8_t button = b % 3 == 2 ? 2 : 0;
        switch (op) {
        case 0:
        case 1:
        case 2:
        case 3:
            Key(Keys[a % std::size(Keys)]);
            break;
        case 4:
            Key(static_cast<uint16_t>(0x1000 + b)); // any character
            break;
        case 5:
            Mouse(Kind::Press, button, column, row);
            break;
        case 6:
            Mouse(Kind::Release, button, column, row);
            break;
        case 7:
            Mouse(Kind::Motion, 0, column, row);
            break;
        default:
            pc::headless::PushPause(a % 200);
            break;
        }
    }

    void Key(uint16_t key)
    {
        if (m_held && ++m_keys_while_held > KeysWhileHeld) {
            Mouse(Kind::Release, 3, 0, 0);
            pc::headless::PushPause(1);
        }
        pc::headless::PushKey(key);
    }

    void Mouse(Kind kind, uint8_t button, int column, int row)
    {
        pc::headless::PushMouse({ .Action = kind, .Button = button, .Column = column, .Row = row });
        if (kind == Kind::Press)
            m_held = true;
        if (kind == Kind::Release && button == 3) {
            m_held = false;
            m_keys_while_held = 0;
        }
    }

    bool m_held = false;
    int m_keys_while_held = 0;
};

tk::DialogForm* BuildForm()
{
    tk::DialogForm* f = tk::OpenDialog(5, 3, 64, 18, 0x1F, 0x17, 0x9F, "Alles");
    tk::AddText(2, 1, "Ein Text", f);
    tk::AddButton(4, 17, 10, "~OK", 100 | tk::ControlDefault, f);
    tk::AddButton(18, 17, 10, "Abbruch", 101, f);
    tk::AddButton(32, 17, 10, "~Aus", 108 | tk::ControlDisabled, f);
    tk::AddButton(46, 17, 10, "~Nie", 109 | tk::ControlNoFocus, f);
    tk::AddCheckBox(2, 3, 12, 0, 103, "~alle Dateien", f);
    tk::AddOptionButton(2, 5, 12, 1, 104 | tk::OptionGroupFirst, "auf D~rucker", f);
    tk::AddOptionButton(2, 6, 12, 0, 105 | tk::OptionGroupLast, "in Da~tei", f);
    tk::ListItem* text = nullptr;
    tk::AddItem(text, "Vorgabe");
    tk::AddInputLine(2, 9, 20, 1, 30, tk::CharRange(0x20, 0xFF), text, "~Name", 106, f);
    tk::ListItem* items = nullptr;
    for (int i = 0; i < 30; ++i)
        tk::AddItem(items, "Eintrag " + std::to_string(i));
    tk::AddListBox(30, 3, 28, 10, items, "~Verzeichnisse", 107, f);
    tk::FocusControl(106, f);
    return f;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    pc::headless::Start(80, 25);
    pc::SetMouseHardware(pc::MouseHardware::Present);
    tk::ResetScreen();
    tk::ResetInput();
    tk::InitMouse();
    tk::InitWindows();
    tk::InitDialogs();
    tk::ResetInputLines();
    tk::ResetListBoxes();

    uint8_t* mem = pc::VideoMemory(0);
    for (int i = 0; i < 80 * 25; ++i) {
        mem[i * 2] = static_cast<uint8_t>('!' + i % 90);
        mem[i * 2 + 1] = static_cast<uint8_t>(i * 7);
    }
    const std::vector<uint8_t> before(mem, mem + pc::VideoMemorySize());
    tk::ShowMouse();

    tk::DialogForm* form = BuildForm();
    Script().Push(data, size);
    bool ended = false;
    for (int calls = 0; calls < 200000 && !ended; ++calls) {
        tk::DialogEvent event;
        const int result = tk::RunDialog(form, event);
        if (result != tk::ResultCommand)
            continue;
        if (event.Id == tk::IdEsc)
            ended = true;
        else if (event.Id >= 103 && event.Id <= 105)
            tk::ToggleCheck(event.Id, form);
    }
    if (!ended)
        Fail("Esc did not end the dialog");
    tk::CloseDialog(form);
    tk::HideMouse();
    if (std::vector<uint8_t>(mem, mem + pc::VideoMemorySize()) != before)
        Fail("the screen differs from before the dialog");
    if (tk::Windows().Top != nullptr || tk::Dialogs().CurrentForm != nullptr)
        Fail("a window or form is left open");
    return 0;
}
