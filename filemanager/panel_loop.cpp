/*
 * Runs the active panel as a loop: read and draw it, wait for a key or a mouse action, carry out
 * the command, and go round again or return to the caller. The mouse handler runs no command
 * itself; it sets flags in g_loop or stuffs keys, and WaitForCommand turns those flags into key
 * codes, so keyboard, mouse and menus all pass through Dispatch. The value a command returns
 * decides whether the panel is read anew. Positions travel over a history: they are pushed before
 * a reading and popped after it. PrepareMenuBarImages has to run before the menu bar can appear.
 */
#include "filemanager/panel_loop.h"

#include "filemanager/drive_select.h"
#include "filemanager/panels.h"
#include "filemanager/startup.h"
#include "platform/cp437.h"
#include "platform/dos/drives.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/mouse.h"
#include "platform/pc/timer.h"
#include "toolkit/ansi.h"
#include "toolkit/input.h"
#include "toolkit/screen.h"
#include "toolkit/strings.h"

#include <string>

namespace fm {

namespace {
    // PanelMouseHandler writes the click flags here and WaitForCommand clears them once it has
    // acted on them, so a flag left set is acted on in a later pass.
    PanelLoopState g_loop;

    // What a key's command asks of the loop afterwards.
    enum class Next {
        Wait, // wait for the next key
        Again, // read and draw the panel anew
        // PanelLoop returns for this value, because it stays bound to the panel that was active
        // when it began.
        SwitchPanels,
        // Leaves PanelLoop with LoopExit::Reread, whereas Again stays inside it and goes round
        // once more.
        Reread,
    };

    int Columns()
    {
        return tk::Screen().ScreenCols;
    }

    int Rows()
    {
        return tk::Screen().ScreenRows;
    }

    Panel& Current()
    {
        return ActivePanelRecord();
    }

    const Colours& Colour()
    {
        return Startup().Setting.Colour;
    }

    // On an empty panel the result is the directory alone. The path is only joined here, not
    // checked against the host as ViewableCursorFile does.
    std::string CursorFilePath(Panel& panel)
    {
        std::string path(panel.Dir.View());
        if (CursorOnEntry(panel))
            path += "\\" + CursorEntry(panel).Name.Str();
        return path;
    }

    // The file under the cursor for a viewer: checked against the host file it was read
    // from, so a file gone or replaced meanwhile is said and nothing else is opened.
    bool ViewableCursorFile(Panel& panel, PathString& path)
    {
        if (!IsFileEntry())
            return false;
        path = CheckedEntryPath(panel, CursorEntry(panel));
        return !path.Empty();
    }

    bool InRect(int x, int y, int x1, int y1, int x2, int y2)
    {
        return x >= x1 && x <= x2 && y >= y1 && y <= y2;
    }

    // Draws an entry line in FileColor, the attribute the list keeps under the bar.
    void DrawEntryLine(int row, const FileEntry& e)
    {
        tk::HideMouse();
        uint8_t saved = tk::Screen().CurrentAttr;
        tk::Screen().CurrentAttr = Colour().FileColor;
        DrawEntry(row, e);
        tk::Screen().CurrentAttr = saved;
        tk::ShowMouse();
    }

    void ScrollList(uint16_t function)
    {
        const int x = PanelX(Panels().ActivePanel);
        tk::HideMouse();
        uint8_t saved = tk::Screen().CurrentAttr;
        tk::Screen().CurrentAttr = Colour().FileColor;
        // ScrollRect counts from 0 and DrawEntryLine from 1: on 25 rows, 1 to 22 here are the
        // screen rows 2 to 23 there.
        tk::ScrollRect(x + 1, 1, x + Columns() / 2 - 3, Rows() - 3, function);
        tk::Screen().CurrentAttr = saved;
        tk::ShowMouse();
    }

    // Cursor movement; nothing happens on an empty panel (but Home redraws).
    void CursorUp(Panel& p)
    {
        // Top is the index of the entry on the first list row and Cursor the row within the list,
        // so their sum is the selected entry.
        if (p.Last == -1 || p.Top + p.Cursor <= 0)
            return;
        // Leaving the list at the top moves the window instead of the cursor. Only the row
        // scrolled in is drawn. Top cannot fall below 0, as the sum was above 0 while Cursor was
        // 0.
        if (--p.Cursor == -1) {
            p.Cursor = 0;
            --p.Top;
            ScrollList(tk::ScrollDownOne);
            DrawEntryLine(2, p.Entries[static_cast<size_t>(p.Top)]);
        }
    }

    void CursorDown(Panel& p)
    {
        if (p.Last == -1 || p.Top + p.Cursor >= p.Last)
            return;
        const int v = ListRows();
        // With 22 list rows and Cursor 21 on the bottom row, the step gives 22: Cursor returns to
        // 21, Top grows by one, and the entry now at the bottom is drawn.
        if (++p.Cursor == v) {
            p.Cursor = v - 1;
            ++p.Top;
            if (p.Top + p.Cursor > p.Last) {
                --p.Top;
                return;
            }
            ScrollList(tk::ScrollUpOne);
            DrawEntryLine(Rows() - 2, p.Entries[static_cast<size_t>(p.Top + v - 1)]);
        }
    }

    void PageUp(Panel& p)
    {
        if (p.Last == -1)
            return;
        // The cursor keeps its row while a full page fits. With 22 rows, Top 30 becomes 8; the
        // next page would give -14, so Top and Cursor both go to 0.
        p.Top -= ListRows();
        if (p.Top < 0) {
            p.Top = 0;
            p.Cursor = 0;
        }
        DrawEntries(p);
    }

    void PageDown(Panel& p)
    {
        if (p.Last == -1)
            return;
        p.Top += ListRows();
        if (p.Top > p.Last)
            p.Top = p.Last;
        // The cursor must stay on an existing entry. With Last 25 and 22 rows, Top 0 and Cursor 10
        // become Top 22 and Cursor 10, which is entry 32, so Cursor is pulled back to 3.
        if (p.Top + p.Cursor > p.Last)
            p.Cursor = p.Last - p.Top;
        DrawEntries(p);
    }

    void Home(Panel& p)
    {
        p.Top = 0;
        p.Cursor = 0;
        DrawEntries(p);
    }

    void End(Panel& p)
    {
        if (p.Last == -1)
            return;
        const int v = ListRows();
        // Shows the last full page with the cursor on the last entry: with 22 rows, Last 30 gives
        // Cursor 21 and Top 9. A short list with Last 5 gives Cursor 5 and Top 0.
        p.Cursor = std::min(v - 1, p.Last);
        p.Top = std::max(0, p.Last - (v - 1));
        DrawEntries(p);
    }

    // Space: a file's tag flips; in its keyboard form the cursor then moves down.
    enum class TagForm { Keyboard, Mouse };
    void ToggleTag(Panel& p, TagForm form)
    {
        if (!IsFileEntry())
            return;
        FileEntry& e = CursorEntry(p);
        // TaggedCount has to change together with the tag, since DrawTaggedCount follows at once.
        // The entry is then redrawn in FileColor, which also wipes out a bar standing on that row.
        e.Tagged ^= 1;
        p.TaggedCount += e.Tagged ? 1 : -1;
        DrawEntryLine(p.Cursor + 2, e);
        DrawTaggedCount();
        if (form == TagForm::Keyboard)
            CursorDown(p);
    }

    void SetAllTags(Panel& p, bool tagged)
    {
        int count = 0;
        for (int i = 0; i <= p.Last; ++i) {
            FileEntry& e = p.Entries[static_cast<size_t>(i)];
            // Entries with a negative Size are passed over, so they neither get a tag nor enter
            // the count.
            if (e.Size >= 0) {
                e.Tagged = tagged ? 1 : 0;
                ++count;
            }
        }
        // The count is set from this pass and not adjusted, so files that were tagged before are
        // not counted twice.
        p.TaggedCount = tagged ? count : 0;
        DrawTaggedCount();
        DrawEntries(p);
    }

    bool JumpableFileKey(uint8_t c)
    {
        // Expects c in upper case. The last test also lets through the codes above 127, such as
        // CP437 umlauts, which works only because c is unsigned.
        return c == '!' || c == '#' || c == '$' || (c >= '0' && c <= '9') || c >= 'A';
    }

    bool JumpableDirectoryKey(uint8_t c)
    {
        // Narrower than the test for files: beyond the letters A to Z only the underscore passes,
        // and no umlauts.
        return c == '!' || c == '#' || c == '$' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z')
            || c == '_';
    }

    void JumpTo(char c, int first, int last)
    {
        Panel& p = Current();
        // The search begins at first each time, so the same key finds the same entry again.
        // Without a match, or when last is below first, the list stays as it is.
        for (int i = first; i <= last; ++i) {
            const auto& name = p.Entries[static_cast<size_t>(i)].Name;
            if (!name.Empty() && name[0] == c) {
                const int v = ListRows();
                // Puts the window on a whole page: with 22 rows, entry 50 gives Top 44 and Cursor
                // 6.
                p.Top = (i / v) * v;
                p.Cursor = i - p.Top;
                DrawEntries(p);
                return;
            }
        }
    }

    bool IsSearchResult(const Panel& p)
    {
        // FreeBytes does double duty: this one value says that the list holds search results.
        // Deleting, tagging all, untagging all and making a directory are refused then.
        return p.FreeBytes == SearchResultMarker;
    }

    template <class F, class... A> bool Run(const F& operation, A&&... args)
    {
        // The result tells only whether an operation was installed; what the operation itself
        // returns is dropped.
        if (!operation)
            return false;
        operation(std::forward<A>(args)...);
        return true;
    }

    // An operation that answers whether the panel is to be read anew.
    bool RunAndAsk(const std::function<bool()>& operation)
    {
        // An operation that is not installed counts as "no", so the panel stays as it is.
        return operation && operation();
    }

    // The directory under the cursor becomes the panel's, unless a DOS path cannot reach it
    // (deeper than 127 characters) or it has gone meanwhile: that is said in a "DOS-Fehler"
    // box and the panel stays.
    Next EnterDirectory(Panel& p)
    {
        if (p.DirCount == 0 || !CursorOnDirectory(p))
            return Next::Wait;
        const FileEntry& entry = CursorEntry(p);
        // The 1 is for the backslash between the two. With a limit of 127, a directory of 119
        // characters and a name of 7 just fit; 120 and 7 are refused.
        if (p.Dir.Length() + 1 + entry.Name.Length() > pc::DosPathLimit) {
            ShowEntryError(entry.Name.View(), pc::DosPathNotFound);
            return Next::Wait;
        }
        PathString dir = p.Dir;
        dir += "\\";
        dir += entry.Name.View();
        if (entry.Host.Known()) {
            std::string parent(p.Dir.View());
            // The panel keeps a root directory as "C:", which DOS would take as the drive's
            // current directory, so the backslash is added for the lookup.
            if (parent.size() == 2 && parent[1] == ':')
                parent += '\\';
            auto bound = pc::DosPathOfEntry(parent, entry.Host);
            if (bound.Failed()) {
                // The entry is a directory, so "file not found" is reported as "path not found".
                ShowEntryError(entry.Name.View(),
                    bound.Error == pc::DosFileNotFound ? pc::DosError(pc::DosPathNotFound)
                                                       : bound.Error);
                return Next::Wait;
            }
            dir = bound.Value;
        }
        p.Dir = dir;
        // Two positions go on the history: the place in this list, for the way back, and the start
        // of the new list. ReadAndDraw pops the second after reading; ParentDirectory leaves the
        // first to be popped.
        PushPosition(p, p.Top, p.Cursor);
        PushPosition(p, 0, 0);
        p.ContentCurrent = false;
        return Next::Again;
    }

    Next ParentDirectory(Panel& p)
    {
        std::string_view dir = p.Dir.View();
        // A path ending in a colon is the root of a drive and has no parent.
        if (!dir.empty() && dir.back() == ':')
            return Next::Wait;
        size_t slash = dir.rfind('\\');
        if (slash == std::string_view::npos)
            return Next::Wait;
        // "C:\A\B" becomes "C:\A", and "C:\A" becomes "C:". No position is pushed, so the one that
        // EnterDirectory stored for the parent list comes back.
        p.Dir = dir.substr(0, slash);
        return Next::Again;
    }

    Next DispatchCharacter(Panel& p, uint8_t c)
    {
        auto& ops = g_loop.Operations;
        switch (c) {
        case 0x09: // TAB
            // The bar has to change colour before ActivePanel does, as SetCursorBar is given no
            // panel to draw in.
            SetCursorBar(Colour().SleepSelect);
            Panels().ActivePanel = 1 - Panels().ActivePanel;
            // p is still the panel being left. With its contents marked current, ReadAndDraw
            // neither reads nor draws it when the user comes back.
            p.ContentCurrent = true;
            return Next::SwitchPanels;
        case 0x0D: // Enter
            if (IsFileEntry())
                Run(ops.RunLinks, CursorFilePath(p));
            return Next::Wait;
        case ' ':
            ToggleTag(p, TagForm::Keyboard);
            return Next::Wait;
        case 0x01: // Ctrl+A
            return Next::Reread;
        default:
            // Directories take the entries below DirCount and files the rest, so this also asks
            // whether there is a file at all.
            if (JumpableFileKey(c) && p.Last >= p.DirCount)
                JumpToFile(static_cast<char>(c));
            return Next::Wait;
        }
    }

    Next DispatchScan(Panel& p, uint8_t scan)
    {
        // The codes of the internal commands from the menus arrive here as well, so changing a
        // case changes what such a command does.
        auto& ops = g_loop.Operations;
        switch (scan) {
        case 0x3B: // F1
            KeyHelpScreen();
            return Next::Wait;
        case 0x3C: // F2: the drive selection
            if (char letter = ChooseDrive()) {
                p.Dir = std::string(1, letter) + ":";
                // Stored positions belong to lists of the old drive and mean nothing on the new
                // one.
                ClearHistory(p);
                p.FreeBytes = -1;
                return Next::Again;
            }
            return Next::Wait;
        case 0x3D: // F3
            return RunAndAsk(ops.Copy) ? Next::Again : Next::Wait;
        case 0x3E: // F4
            if (PathString path; ViewableCursorFile(p, path))
                Run(ops.TextViewer, path.Str());
            return Next::Wait;
        case 0x3F: // F5
            if (PathString path; ViewableCursorFile(p, path))
                Run(ops.AnsiViewer, path.Str());
            return Next::Wait;
        case 0x40: // F6
            if (PathString path; ViewableCursorFile(p, path))
                Run(ops.HexViewer, path.Str(), Rows() - 1);
            return Next::Wait;
        case 0x41: // F7
        case 0x53: // Del
            if (!IsSearchResult(p) && RunAndAsk(ops.Delete))
                return Next::Again;
            return Next::Wait;
        case 0x42: // F8
            if (!IsSearchResult(p))
                SetAllTags(p, true);
            return Next::Wait;
        case 0x43: // F9
            if (!IsSearchResult(p))
                SetAllTags(p, false);
            return Next::Wait;
        case 0x44: // F10: the file mask dialog
            if (MaskDialog()) {
                p.TaggedCount = 0;
                // Another mask gives another list, so the old place is not kept: the position
                // pushed here is the one ReadAndDraw pops after reading.
                PushPosition(p, 0, 0);
                return Next::Again;
            }
            DrawEntries(p);
            return Next::Wait;
        case 0x5D: // Shift+F10
            p.ShowTime = (p.ShowTime + 1) % 2;
            DrawEntries(p);
            return Next::Wait;
        case 0x1E: // Alt+A
            // The list is only drawn again, not read, and only when the operation is installed.
            if (Run(ops.Attributes))
                DrawEntries(p);
            return Next::Wait;
        case 0x30: // Alt+B
            if (ops.Tree) {
                // The tree starts at the root of the panel's drive, "C:\" for a panel in "C:\A".
                // An empty answer means that nothing was chosen.
                std::string chosen = ops.Tree(std::string(p.Dir.View().substr(0, 1)) + ":\\");
                if (!chosen.empty()) {
                    p.Dir = chosen;
                    ClearHistory(p);
                    return Next::Again;
                }
            }
            return Next::Wait;
        case 0x2E: // Alt+C
            Run(ops.CdPlayer);
            return Next::Wait;
        case 0x12: // Alt+E: the other panel shows this directory
            // Only the directory is copied; the other panel keeps its own mask.
            OtherPanelRecord().Dir = p.Dir;
            RedrawOtherPanel();
            return Next::Wait;
        case 0x21: // Alt+F
            if (ops.DirectoryList) {
                std::string dir, mask;
                if (ops.DirectoryList(dir, mask)) {
                    ClearHistory(p);
                    PushPosition(p, 0, 0);
                    p.Dir = dir;
                    tk::UpperCopy(p.Mask, mask);
                    return Next::Again;
                }
            }
            return Next::Wait;
        case 0x32: // Alt+M
            return RunAndAsk(ops.Move) ? Next::Again : Next::Wait;
        case 0x13: // Alt+R
            return RunAndAsk(ops.Rename) ? Next::Again : Next::Wait;
        case 0x1F: // Alt+S
            return RunAndAsk(ops.Search) ? Next::Again : Next::Wait;
        case 0x2F: // Alt+V
            if (!IsSearchResult(p) && RunAndAsk(ops.NewDirectory))
                return Next::Again;
            return Next::Wait;
        case 0x2D: // Alt+X
            // Control must not come back from here, since the next case would then run.
            EndProgram();
        case 0x78: // Alt+1: the next key jumps among the directories
            g_loop.AltOneWaiting = true;
            return Next::Wait;
        case 0x48:
            CursorUp(p);
            return Next::Wait;
        case 0x50:
            CursorDown(p);
            return Next::Wait;
        case 0x49:
            PageUp(p);
            return Next::Wait;
        case 0x51:
            PageDown(p);
            return Next::Wait;
        case 0x47:
            Home(p);
            return Next::Wait;
        case 0x4F:
            End(p);
            return Next::Wait;
        case 0x4B:
            return ParentDirectory(p);
        case 0x4D:
            return EnterDirectory(p);
        default:
            return Next::Wait;
        }
    }

    Next Dispatch(Panel& p, uint16_t key)
    {
        // The low byte of a key is its character and the high byte its scan code. 0x1C0D is the
        // character 0x0D, Enter; 0x2100 has no character and goes to DispatchScan as 0x21.
        const uint8_t c = static_cast<uint8_t>(tk::UpperChar(static_cast<char>(key & 0xFF)));
        if (g_loop.AltOneWaiting) {
            // Cleared before the key is looked at, so Alt+1 lasts for exactly one key. A key that
            // cannot start a jump is swallowed.
            g_loop.AltOneWaiting = false;
            if (c != 0 && JumpableDirectoryKey(c))
                JumpToDirectory(static_cast<char>(c));
            return Next::Wait;
        }
        if (c != 0)
            return DispatchCharacter(p, c);
        return DispatchScan(p, static_cast<uint8_t>(key >> 8));
    }

    int MenuBarHeight()
    {
        return g_loop.MenuBarWidth > Columns() ? 2 : 1;
    }

    // A click on a list row moves the cursor there and toggles the file's tag.
    void HandleClickedRow(Panel& p)
    {
        const int row = g_loop.ClickedRow[Panels().ActivePanel];
        // Cleared even when the row turns out to hold no entry, or the same click would be handled
        // again in the next pass.
        g_loop.Clicked[Panels().ActivePanel] = false;
        // The handler stores rows counted from 0 and the list begins on row 1, so row 5 stands for
        // Cursor 4. Row 0 and rows past the last entry are ignored.
        if (p.Top + row - 1 > p.Last || row < 1 || row > ListRows())
            return;
        tk::HideMouse();
        // The bar is taken off the old row before Cursor changes, as SetCursorBar works on the row
        // where the cursor stands.
        SetCursorBar(Colour().FileColor);
        p.Cursor = row - 1;
        SetCursorBar(Colour().FileSelect);
        tk::ShowMouse();
        ToggleTag(p, TagForm::Mouse);
        SetCursorBar(Colour().FileSelect); // the loop shows the bar again after a command
    }

    // Waits until a key is there, looking after the mouse meanwhile; returns the key,
    // or a command key code chosen from a menu.
    uint16_t WaitForCommand(Panel& p)
    {
        const int self = Panels().ActivePanel;
        for (;;) {
            if (tk::Input().MousePresent) {
                uint16_t buttons = 0, x = 0, y = 0;
                tk::GetMouseState(buttons, x, y);
                // The mouse position comes in units of 8 to a character cell: y from 0 to 7 is row
                // 1.
                const int row = y / 8 + 1;
                if (!g_loop.MenuBarShown
                    && buttons == (pc::MouseLeftButton | pc::MouseRightButton)) {
                    // Both buttons: the directory list, once they are let go.
                    while (tk::Input().MousePresent) {
                        tk::GetMouseState(buttons, x, y);
                        if (buttons == 0)
                            break;
                        tk::WaitForInput();
                    }
                    // The handler has noted the two presses as clicks of their own. They are
                    // dropped here, or a file would be tagged or a menu opened afterwards.
                    g_loop.Clicked[self] = false;
                    g_loop.DoubleClick = false;
                    g_loop.RightPressed = false;
                    return 0x2100; // Alt+F
                }
                // RightPressed remembers a press that was already over when the buttons were
                // polled.
                const bool right_click = buttons == pc::MouseRightButton || g_loop.RightPressed;
                g_loop.RightPressed = false;
                if (!g_loop.MenuBarShown && right_click) {
                    // Wait for the release, so the menu does not take the press as a click.
                    while (tk::Input().MousePresent) {
                        tk::GetMouseState(buttons, x, y);
                        if (buttons == 0)
                            break;
                        tk::WaitForInput();
                    }
                    if (g_loop.Operations.UserMenu) {
                        uint16_t code = g_loop.Operations.UserMenu();
                        if (code != 0) {
                            // A click into the other panel that is still pending must not switch
                            // panels once the chosen command is done.
                            g_loop.SwitchRequest[1 - self] = false;
                            return code;
                        }
                    } else {
                        return 0x3C00; // F2: the drive selection
                    }
                } else if (row <= MenuBarHeight()) {
                    // 0x08 is the Alt bit of the shift flags: the pointer on the top line shows
                    // the bar as if Alt were held.
                    MenuBarToggle(0x08);
                } else if (g_loop.SwitchRequest[1 - self]) {
                    g_loop.SwitchRequest[1 - self] = false;
                    tk::StuffKey(0x0F09); // TAB
                } else if (g_loop.DoubleClick) {
                    // The second click of a double click runs Enter; it tags nothing.
                    g_loop.DoubleClick = false;
                    g_loop.Clicked[self] = false;
                    tk::StuffKey(0x1C0D); // Enter
                } else if (g_loop.Clicked[self]) {
                    HandleClickedRow(p);
                } else {
                    MenuBarToggle(pc::ShiftFlags());
                }
            } else {
                MenuBarToggle(pc::ShiftFlags());
            }
            // Only the buffer is looked at here: looking for new input could run the mouse
            // handlers, whose flags the checks above would then miss until the next event.
            if (pc::KeysWaiting() > 0) {
                // CheckKey leaves the key in the buffer, so MenuBarInspect sees it first; ReadKey
                // below takes it out when the menu does not want it.
                const auto key = pc::CheckKey();
                if (g_loop.MenuBarExists && g_loop.Operations.MenuBarInspect) {
                    int command = g_loop.Operations.MenuBarInspect(*key, CursorFilePath(p));
                    // Above 0 is a command to run, below 0 means the menu dealt with the key and
                    // waiting goes on. In both cases the key is not read here, so MenuBarInspect
                    // has to take it from the buffer itself.
                    if (command != 0) {
                        MenuBarToggle(0);
                        if (command > 0) {
                            g_loop.SwitchRequest[1 - self] = false;
                            return static_cast<uint16_t>(command);
                        }
                        continue;
                    }
                }
                // Puts the title line back before the key's command draws anything.
                MenuBarToggle(0);
                return pc::ReadKey();
            }
            tk::WaitForInput();
        }
    }

    // Step 2 of the loop: read and draw the panel when its contents are not current.
    void ReadAndDraw(Panel& p)
    {
        if (!p.ContentCurrent) {
            ReadDirectory(p);
            PathString line = p.Dir;
            line += "\\";
            line += p.Mask.View();
            DrawPathLine(line);
        }
        // Comes after the reading and before the drawing: DrawEntries needs the Top and Cursor
        // that belong to the new list.
        PopPosition(p);
        if (!p.ContentCurrent)
            DrawEntries(p);
        g_loop.MenuBarShown = false;
    }

    void SaveTitleImage()
    {
        // Without PrepareMenuBarImages there is no buffer, and nothing has to be saved.
        if (g_loop.TitleImage.empty())
            return;
        const int width = std::min(g_loop.MenuBarWidth, Columns() * 2);
        tk::HideMouse();
        tk::SaveRect(1, 1, Columns(), width > Columns() ? 2 : 1, g_loop.TitleImage);
        tk::ShowMouse();
    }

    void ShowLineImage(const pc::ArenaBuffer& image)
    {
        tk::HideMouse();
        tk::RestoreRect(1, 1, Columns(), MenuBarHeight(), image);
        tk::ShowMouse();
    }
} // namespace

PanelLoopState& PanelLoopData()
{
    return g_loop;
}

void ResetPanelLoop()
{
    // This also drops the installed operations and the click settings, which have to be set again
    // before the next PanelLoop.
    g_loop = {};
}

bool SameDirectory()
{
    return Panels().Panels[0].Dir == Panels().Panels[1].Dir;
}

LoopExit PanelLoop(bool draw_only)
{
    Panel& p = Current();
    const int self = Panels().ActivePanel;
    // ReadAndDraw always pops a position, so the present one is pushed first and comes straight
    // back.
    PushPosition(p, p.Top, p.Cursor);
    // A request to switch to this panel is fulfilled once its loop runs.
    g_loop.SwitchRequest[self] = false;
    g_loop.DoubleClick = false;
    for (;;) {
        ReadAndDraw(p);
        if (draw_only) {
            SetCursorBar(Colour().SleepSelect);
            // The drawn list counts as current, so the next real loop on this panel skips the
            // reading.
            p.ContentCurrent = true;
            return LoopExit::DrawnOnly;
        }
        SaveTitleImage();
        // From here on any command that returns Again causes a reading; only TAB marks the
        // contents current again.
        p.ContentCurrent = false;
        DrawStatusLine();
        Next next = Next::Wait;
        while (next == Next::Wait) {
            // In a list of search results each entry can have a directory of its own. The panel's
            // directory follows the cursor, so that paths built from it fit the entry.
            if (CursorOnEntry(p) && CursorEntry(p).FoundDir) {
                p.Dir = *CursorEntry(p).FoundDir;
                DrawPathLine(p.Dir);
            }
            SetCursorBar(Colour().FileSelect);
            const uint16_t key = WaitForCommand(p);
            // The bar is off while a command runs. That is why the cursor movements can scroll and
            // draw rows without caring for it.
            SetCursorBar(Colour().FileColor);
            next = Dispatch(p, key);
        }
        if (next == Next::SwitchPanels)
            return LoopExit::SwitchPanels;
        if (next == Next::Reread)
            return LoopExit::Reread;
    }
}

void RedrawOtherPanel()
{
    PanelsState& panels = Panels();
    // PanelLoop works on the active panel, so the other one is made active for the drawing and the
    // exchange is undone at the end. With draw_only it returns without waiting for a key.
    panels.ActivePanel = 1 - panels.ActivePanel;
    Panel& other = ActivePanelRecord();
    other.ContentCurrent = false;
    // The entries are read anew, and their tags go with the old ones.
    other.TaggedCount = 0;
    PanelLoop(true);
    panels.ActivePanel = 1 - panels.ActivePanel;
}

void PrepareMenuBarImages(int bar_text_length, const std::function<void()>& draw_bar)
{
    const int columns = Columns();
    g_loop.MenuBarExists = true;
    // The bar takes one or two full lines: a text of 90 characters on 80 columns gives a width of
    // 160. At two bytes a cell, character and attribute, each image then has 320 bytes.
    g_loop.MenuBarWidth = bar_text_length > columns ? columns * 2 : columns;
    const size_t bytes = static_cast<size_t>(g_loop.MenuBarWidth) * 2;
    g_loop.TitleImage.assign(bytes, 0);
    g_loop.MenuBarImage.assign(bytes, 0);
    // MenuBarHeight looks at MenuBarWidth, so that must be set before.
    const int rows = MenuBarHeight();
    tk::HideMouse();
    tk::SaveRect(1, 1, columns, rows, g_loop.TitleImage);
    draw_bar();
    tk::SaveRect(1, 1, columns, rows, g_loop.MenuBarImage);
    // The bar was drawn only to be captured; the title goes back at once.
    tk::RestoreRect(1, 1, columns, rows, g_loop.TitleImage);
    tk::ShowMouse();
}

void MenuBarToggle(uint8_t keyboard_flags)
{
    if (!g_loop.MenuBarExists)
        return;
    const bool alt = (keyboard_flags & 0x08) != 0;
    // Acts only when the Alt state and the bar disagree, so it can be called in each pass of the
    // waiting loop without flicker.
    if (g_loop.MenuBarShown && !alt) {
        ShowLineImage(g_loop.TitleImage);
        g_loop.MenuBarShown = false;
    } else if (!g_loop.MenuBarShown && alt) {
        // The title is saved just before the bar covers it, so a line that changed meanwhile is
        // what comes back.
        SaveTitleImage();
        ShowLineImage(g_loop.MenuBarImage);
        g_loop.MenuBarShown = true;
    }
}

Strip PageUpStrip()
{
    const int c = Columns(), r = Rows();
    // On 80 columns and 25 rows this is columns 39 to 42, rows 2 to 12; PageDownStrip follows with
    // rows 13 to 23.
    return { c / 2 - 1, 2, c / 2 + 2, (r - 4) / 2 + 2 };
}

Strip PageDownStrip()
{
    const int c = Columns(), r = Rows();
    return { c / 2 - 1, (r - 2) - (r - 4) / 2, c / 2 + 2, r - 2 };
}

void PanelMouseHandler(uint16_t event, uint16_t x, uint16_t y)
{
    const uint32_t now = pc::BiosTicks();
    const int self = Panels().ActivePanel;
    // With 9 ticks allowed and a click at 100, the interval has passed from 110 on; the next click
    // then counts as a first one.
    const bool interval_passed = now > g_loop.LastClickTicks + g_loop.DoubleClickTicks;
    if (interval_passed) {
        g_loop.ClickCount = 0;
        g_loop.DoubleClick = false;
    }
    if (event & pc::MouseRightPressed)
        g_loop.RightPressed = true;
    if (event & pc::MouseLeftReleased) {
        // A click the loop has not seen yet stays; the release only ends a double click.
        if (interval_passed)
            g_loop.ClickCount = 0;
    }
    if (!(event & pc::MouseLeftPressed))
        return;
    const int column = x / 8 + 1;
    const int row = y / 8 + 1;
    const Strip up = PageUpStrip(), down = PageDownStrip();
    // Tested before the other strip, which matters with an even number of rows: on 50 rows both
    // strips contain row 25, and it pages down.
    if (InRect(column, row, down.X1, down.Y1, down.X2, down.Y2)) {
        tk::StuffKey(0x5100); // PgDn
        return;
    }
    if (InRect(column, row, up.X1, up.Y1, up.X2, up.Y2)) {
        tk::StuffKey(0x4900); // PgUp
        return;
    }
    const auto& mine = Panels().Panels[self].ClickRect;
    const auto& other = Panels().Panels[1 - self].ClickRect;
    if (InRect(column, row, mine.X1, mine.Y1, mine.X2, mine.Y2)) {
        // The first click only starts the time. The second sets DoubleClick if it came early
        // enough, and the count returns to 0, so a third click begins a new pair.
        if (++g_loop.ClickCount == 1) {
            g_loop.LastClickTicks = now;
        } else {
            if (now < g_loop.LastClickTicks + g_loop.DoubleClickTicks)
                g_loop.DoubleClick = true;
            g_loop.LastClickTicks = now;
            g_loop.ClickCount = 0;
        }
        if (!g_loop.Clicked[self]) {
            g_loop.Clicked[self] = true;
            g_loop.ClickedRow[self] = y / 8;
        } else {
            // A second press before the loop has seen the first cancels it, so the two do not
            // leave a tag behind.
            g_loop.Clicked[self] = false;
        }
    } else if (InRect(column, row, other.X1, other.Y1, other.X2, other.Y2)) {
        // Only a request is noted; WaitForCommand turns it into a TAB key, so that the panel is
        // left in the regular way.
        g_loop.SwitchRequest[1 - self] = true;
        g_loop.DoubleClick = false;
        g_loop.ClickCount = 0;
    }
}

void JumpToFile(char c)
{
    const Panel& p = Current();
    // Files fill the entries from DirCount to Last.
    JumpTo(c, p.DirCount, p.Last);
}

void JumpToDirectory(char c)
{
    // Without directories the range ends at -1 and nothing is searched.
    JumpTo(c, 0, Current().DirCount - 1);
}

void KeyHelpScreen()
{
    struct HelpLine {
        int Column, Row;
        std::string_view Text;
    };
    static constexpr HelpLine lines[] = {
        { 2, 2, "\x1b[1m<F1>  \x1b[0mDiese Hilfe"_cp437 },
        { 41, 2, "\x1b[1m<F2>  \x1b[0mLaufwerk wechseln"_cp437 },
        { 2, 3, "\x1b[1m<F3>  \x1b[0mDatei(en) kopieren"_cp437 },
        { 41, 3, "\x1b[1m<F4>  \x1b[0mTextdatei ansehen"_cp437 },
        { 2, 4, "\x1b[1m<F5>  \x1b[0mAnsidatei ansehen"_cp437 },
        { 41, 4, "\x1b[1m<F6>  \x1b[0mDatei in HEX-Format ansehen"_cp437 },
        { 2, 5, "\x1b[1m<F7>  \x1b[0mDatei(en)/Verzeichnis löschen"_cp437 },
        { 41, 5, "\x1b[1m<F8>  \x1b[0mAlle Dateien MARKIEREN"_cp437 },
        { 2, 6, "\x1b[1m<F9>  \x1b[0mAlle Dateien DEMARKIEREN"_cp437 },
        { 41, 6, "\x1b[1m<F10> \x1b[0mneue Dateimaske"_cp437 },
        { 2, 7, "\x1b[1m<Alt-A>      \x1b[0mDateiattribute ändern"_cp437 },
        { 41, 7, "\x1b[1m<Alt-B>      \x1b[0mVerzeichnisbaum"_cp437 },
        { 2, 8, "\x1b[1m<Alt-C>      \x1b[0mCD-Player"_cp437 },
        { 41, 8, "\x1b[1m<Alt-M>      \x1b[0mDatei(en) verschieben"_cp437 },
        { 2, 9, "\x1b[1m<Alt-E>      \x1b[0mZielverz. = Quellverz."_cp437 },
        { 41, 9, "\x1b[1m<Alt-F>      \x1b[0mVerzeichnisliste"_cp437 },
        { 2, 10, "\x1b[1m<Alt-R>      \x1b[0mDatei(en) umbennenen"_cp437 },
        { 41, 10, "\x1b[1m<Alt-S>      \x1b[0mDatei(en) suchen"_cp437 },
        { 2, 11, "\x1b[1m<Alt-V>      \x1b[0mVerzeichnis erstellen"_cp437 },
        { 41, 11, "\x1b[1m<Alt-X>      \x1b[0mProgramm beenden"_cp437 },
        { 2, 12, "\x1b[1m<TAB>        \x1b[0mFenster wechseln"_cp437 },
        { 41, 12, "\x1b[1m<ENTER>      \x1b[0mVerknüpfung ausführen"_cp437 },
        { 2, 13, "\x1b[1m<LEERTASTE>  \x1b[0mDatei (de)markieren"_cp437 },
        { 41, 13, "\x1b[1m<Shift-F10>  \x1b[0mDatum <> Zeit/Attr"_cp437 },
        { 2, 14, "\x1b[1m<Pfeil -> >  \x1b[0m -> Verzeichnis"_cp437 },
        { 41, 14, "\x1b[1m<Pfeil <- >  \x1b[0m <- Verzeichnis"_cp437 },
        { 30, 23, "\x1b[42;1m<+>\x1b[7;0m für ZURÜCK"_cp437 },
        { 20, 24, "\x1b[33;1m ODER EINE DER OBEN ERKLÄRTEN TASTEN\x1b[7;0m"_cp437 },
    };
    const int c = Columns(), r = Rows();
    // Holds the whole screen, which is put back unchanged when the help closes.
    std::vector<uint8_t> saved(tk::RectBufferSize(1, 1, c, r));
    tk::HideMouse();
    tk::SaveRect(1, 1, c, r, saved);
    uint8_t attr = tk::Screen().CurrentAttr;
    tk::Screen().CurrentAttr = 0x07;
    // ScrollRect counts from 0, while SaveRect and WriteAt count from 1; both cover the full
    // screen here.
    tk::ScrollRect(0, 0, c - 1, r - 1, tk::ScrollClear);
    tk::Screen().CurrentAttr = 0x4F;
    tk::WriteAt(1, 1, std::string(static_cast<size_t>(c), ' '));
    constexpr std::string_view heading = "TASTENBELEGUNG";
    // The heading has 14 characters, so on 80 columns it starts at 40 - 7 = 33, on top of the
    // blanks that colour the line.
    tk::WriteAt(c / 2 - static_cast<int>(heading.size()) / 2, 1, heading);
    for (const auto& line : lines)
        tk::AnsiWriteAt(line.Column, line.Row, line.Text);
    tk::Screen().CurrentAttr = attr;
    tk::ShowMouse();
    // The key that closes the screen stays for the loop, which then runs its command.
    while (!pc::CheckKey())
        tk::WaitForInput();
    tk::HideMouse();
    tk::RestoreRect(1, 1, c, r, saved);
    tk::ShowMouse();
}

} // namespace fm
