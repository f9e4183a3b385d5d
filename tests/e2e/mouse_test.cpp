// The mouse in a real terminal: a click that a pull-down, the user menu, a dialog, a message
// box or the drive pop-up took is never seen again by the panels, whether its press and
// release come in one read or apart. Afterwards the cursor bar stands where the user left it
// and the next command acts on that file. The menu bar stands on line 1 while one of its
// pull-downs is open and while the pointer is on line 1.

#include "e2e/fixtures.h"
#include "e2e/pty_app.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

namespace e2e {
namespace {

    const Seconds g_timeout { 10 };

    constexpr const char* F2 = "\x1bOQ";
    constexpr const char* F3 = "\x1bOR";
    constexpr const char* F4 = "\x1bOS";
    constexpr const char* AltV = "\x1bv";
    constexpr const char* Right = "\x1b[C";
    constexpr const char* Esc = "\x1b";

    std::string Press(int column, int row, int button = 0)
    {
        return "\x1b[<" + std::to_string(button) + ";" + std::to_string(column) + ";"
            + std::to_string(row) + "M";
    }

    std::string Release(int column, int row, int button = 0)
    {
        return "\x1b[<" + std::to_string(button) + ";" + std::to_string(column) + ";"
            + std::to_string(row) + "m";
    }

    // The DOS form of a directory: C: is the host root.
    std::string DosPath(const TempDir& dir)
    {
        std::string path = "C:" + dir.Path();
        std::replace(path.begin(), path.end(), '/', '\\');
        std::transform(path.begin(), path.end(), path.begin(),
            [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        return path;
    }

    // The file manager in a directory holding DATA.QQQ (row 2, or row 3 below the directory
    // SUB) and ten more files below it.
    class Manager {
    public:
        explicit Manager(bool with_directory)
            : m_home(KaruHome())
        {
            if (with_directory)
                m_dir.Write("SUB/INNER.TXT", "inner");
            m_dir.Write("DATA.QQQ", "the chosen file");
            for (int i = 1; i <= 9; ++i)
                m_dir.Write("E" + std::to_string(i) + ".TXT", "other");
            m_dir.Write("TAKEN", "a file, so no directory of that name can be made");
            PtyOptions options;
            options.Env = { EnvEntry { "KARUHOME", m_home.Path() } };
            options.Cwd = m_dir.Path();
            m_app = std::make_unique<PtyApp>(PtyApp::Start(FileManagerBinary(), options));
            EXPECT_TRUE(Shows("DATA.QQQ")) << m_app->Describe();
        }
        ~Manager()
        {
            if (m_app->Status())
                return;
            m_app->SendKeys("\x1bx"); // Alt+X
            EXPECT_EQ(m_app->WaitForExit(g_timeout), ExitStatus::Exited(0)) << m_app->Describe();
        }

        PtyApp& App() { return *m_app; }
        const TempDir& Dir() const { return m_dir; }
        std::string Describe() { return m_app->Describe(); }
        bool Wait(const std::function<bool(const VtScreen&)>& condition)
        {
            return m_app->WaitUntil(condition, g_timeout);
        }
        bool Shows(const std::string& utf8)
        {
            return Wait([&](const VtScreen& s) { return s.Contains(utf8); });
        }
        bool Gone(const std::string& utf8)
        {
            return Wait([&](const VtScreen& s) { return !s.Contains(utf8); });
        }
        // The active panel's cursor bar (4Fh, white on red) stands on this row alone.
        bool BarOn(int row)
        {
            return Wait([&](const VtScreen& s) {
                for (int r = 2; r <= 23; ++r) {
                    if ((s.Cell(10, r).Background == PcColour(4)) != (r == row))
                        return false;
                }
                return true;
            });
        }
        void Keys(std::string_view keys)
        {
            m_app->SendKeys(keys);
            // ESC and a key within 50 ms are Alt and that key: a lone Esc waits it out.
            if (keys == Esc)
                m_app->WaitUntil([](const VtScreen&) { return false; }, Ms(120));
        }
        // A left click on the first place the text shows, press and release in one read or
        // apart (the release only once the press has shown its effect, gone_after_press).
        void Click(std::string_view text, bool apart, std::string gone_after_press = "")
        {
            const auto at = m_app->Screen().Find(text);
            ASSERT_TRUE(at.has_value()) << text << Describe();
            ClickAt(at->Column + 1, at->Row, apart, std::move(gone_after_press));
        }
        void ClickAt(int column, int row, bool apart, std::string gone_after_press = "")
        {
            if (!apart) {
                m_app->SendKeys(Press(column, row) + Release(column, row));
                return;
            }
            m_app->SendKeys(Press(column, row));
            if (!gone_after_press.empty()) {
                EXPECT_TRUE(Gone(gone_after_press)) << Describe();
            }
            m_app->SendKeys(Release(column, row));
        }

    private:
        TempDir m_home;
        TempDir m_dir;
        std::unique_ptr<PtyApp> m_app;
    };

    struct Case {
        const char* Name;
        bool WithDirectory; // the cursor bar on SUB, else on DATA.QQQ; both on row 2
        // Opens the menu or dialog and lets a click close it; ends when it is closed.
        std::function<void(Manager&, bool apart)> Run;
        // The next command, which must act on the entry under the bar.
        std::function<void(Manager&)> Check;
    };

    void ViewsTheChosenFile(Manager& m)
    {
        m.Keys(F4);
        EXPECT_TRUE(m.Shows("[TextViewer] " + DosPath(m.Dir()) + "\\DATA.QQQ")) << m.Describe();
        EXPECT_TRUE(m.Shows("the chosen file"));
        m.Keys(Esc);
        EXPECT_TRUE(m.Shows("markiert:")) << m.Describe();
    }

    void EntersTheChosenDirectory(Manager& m)
    {
        m.Keys(Right);
        EXPECT_TRUE(m.Wait([](const VtScreen& s) {
            return s.Text(2, 24, 37).find("\\SUB\\") != std::string::npos;
        })) << m.Describe();
    }

    const Case g_cases[] = {
        { "an item of a pull-down of the bar, then the dialog it opened left by Esc", false,
            [](Manager& m, bool apart) {
                m.ClickAt(3, 1, false); // "Datei" on line 1
                ASSERT_TRUE(m.Shows("Umbenennen")) << m.Describe();
                m.Click("Umbenennen", apart);
                ASSERT_TRUE(m.Shows("umbennenen")) << m.Describe();
                m.Keys(Esc);
                ASSERT_TRUE(m.Gone("umbennenen")) << m.Describe();
            },
            ViewsTheChosenFile },
        { "a pull-down of the bar left by a click on a panel row", false,
            [](Manager& m, bool apart) {
                m.ClickAt(3, 1, false);
                ASSERT_TRUE(m.Shows("Umbenennen")) << m.Describe();
                m.ClickAt(20, 9, apart, "Umbenennen");
                ASSERT_TRUE(m.Gone("Umbenennen")) << m.Describe();
            },
            ViewsTheChosenFile },
        { "the user menu left by a click on a panel row", false,
            [](Manager& m, bool apart) {
                m.App().SendKeys(Press(30, 12, 2) + Release(30, 12, 2)); // the right button
                ASSERT_TRUE(m.Shows("Benutzermen")) << m.Describe();
                m.ClickAt(20, 20, apart, "Benutzermen");
                ASSERT_TRUE(m.Gone("Benutzermen")) << m.Describe();
            },
            ViewsTheChosenFile },
        { "the drive pop-up left by a click on a panel row", false,
            [](Manager& m, bool apart) {
                m.Keys(F2);
                ASSERT_TRUE(m.Shows("Laufwerk wechseln")) << m.Describe();
                m.ClickAt(4, 20, apart, "Laufwerk wechseln");
                ASSERT_TRUE(m.Gone("Laufwerk wechseln")) << m.Describe();
            },
            ViewsTheChosenFile },
        { "the DOS error box answered by a click on its button", false,
            [](Manager& m, bool apart) {
                m.Keys(AltV);
                ASSERT_TRUE(m.Shows("Verzeichnis erstellen")) << m.Describe();
                m.Keys("taken\r"); // a file of that name is there
                ASSERT_TRUE(m.Shows("DOS-Fehler")) << m.Describe();
                m.Click("OK", apart);
                ASSERT_TRUE(m.Gone("DOS-Fehler")) << m.Describe();
            },
            ViewsTheChosenFile },
        { "a message box answered by a click on its button", true,
            [](Manager& m, bool apart) {
                m.Keys("\t"); // the right panel into SUB, so that F3 offers it as the target
                m.Keys(Right);
                ASSERT_TRUE(m.Wait([](const VtScreen& s) { return s.Contains("INNER.TXT"); }))
                    << m.Describe();
                m.Keys("\t");
                ASSERT_TRUE(m.BarOn(2)) << m.Describe();
                m.Keys(F3); // SUB into itself
                ASSERT_TRUE(m.Shows("Verzeichnis kopieren")) << m.Describe();
                m.Keys("\r");
                ASSERT_TRUE(m.Shows("selbst kopiert werden")) << m.Describe();
                m.Click("OK", apart);
                ASSERT_TRUE(m.Gone("selbst kopiert werden")) << m.Describe();
            },
            EntersTheChosenDirectory },
    };

    TEST(MouseInTerminal, AClickAMenuOrDialogTookNeverReachesThePanel)
    {
        for (const Case& c : g_cases) {
            for (const bool apart : { false, true }) {
                SCOPED_TRACE(std::string(c.Name) + (apart ? ", press and release apart" : ""));
                Manager m(c.WithDirectory);
                ASSERT_TRUE(m.BarOn(2)) << m.Describe();
                c.Run(m, apart);
                if (testing::Test::HasFatalFailure())
                    return;
                EXPECT_TRUE(m.BarOn(2)) << m.Describe();
                EXPECT_TRUE(m.Shows("markiert:   0")) << "nothing tagged" << m.Describe();
                c.Check(m);
            }
        }
    }

} // namespace
} // namespace e2e

namespace e2e {
namespace {

    bool TitleOnLineOne(const VtScreen& s)
    {
        return s.Text(35, 1, 10) == "KARU V1.24";
    }

    // The bar on line 1: " Datei   Ansicht ...", the item name at column x of the
    // given length highlighted (0Fh, its hot key letter at hot in 04h), or no item when 0.
    ScreenExpectation BarOnLineOne(int x = 0, int length = 0, int hot = 0)
    {
        ScreenExpectation e;
        e.Text(2, 1, "Datei   Ansicht").Condition("no title on line 1", [](const VtScreen& s) {
            return s.Text(1).find("KARU V1.24") == std::string::npos;
        });
        if (x == 0)
            return e.Attr(3, 1, 0x30, 4);
        for (int column = x; column < x + length; ++column)
            e.Attr(column, 1, column == hot ? 0x04 : 0x0F);
        return e;
    }

    TEST(MenuBarInTerminal, LineOneShowsTheBarWhileAPullDownIsOpen)
    {
        Manager m(false);
        m.Keys("\x1b"
               "d"); // Alt+D
        ASSERT_TRUE(m.Shows("Umbenennen")) << m.Describe();
        const ScreenExpectation datei = BarOnLineOne(2, 5, 2);
        EXPECT_TRUE(m.Wait([&](const VtScreen& s) { return datei.Holds(s); }))
            << testing::PrintToString(datei.Mismatches(m.App().Screen())) << m.Describe();
        m.Keys("\x1b[C"); // Right: the next pull-down, and its name highlighted
        ASSERT_TRUE(m.Shows("Text ansehen")) << m.Describe();
        const ScreenExpectation ansicht = BarOnLineOne(10, 7, 11);
        EXPECT_TRUE(m.Wait([&](const VtScreen& s) {
            return ansicht.Holds(s) && s.Cell(3, 1).Background == PcColour(3);
        })) << testing::PrintToString(ansicht.Mismatches(m.App().Screen()))
            << m.Describe();
        m.Keys(Esc);
        EXPECT_TRUE(m.Wait(TitleOnLineOne)) << m.Describe();
    }

    TEST(MenuBarInTerminal, ThePointerOnLineOneShowsTheBar)
    {
        Manager m(false);
        EXPECT_EQ(m.App().Screen().MouseMode(), 3) << "every motion is reported";
        m.App().SendKeys("\x1b[<35;30;1M"); // the pointer moves onto line 1, no button held
        const ScreenExpectation bar = BarOnLineOne();
        EXPECT_TRUE(m.Wait([&](const VtScreen& s) { return bar.Holds(s); }))
            << testing::PrintToString(bar.Mismatches(m.App().Screen())) << m.Describe();
        m.App().SendKeys("\x1b[<35;30;10M"); // and away
        EXPECT_TRUE(m.Wait(TitleOnLineOne)) << m.Describe();
    }

} // namespace
} // namespace e2e
