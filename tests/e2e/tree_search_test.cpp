// The directory tree and the global search in a real terminal on real files: Alt+B draws the
// tree of the drive and Enter takes the panel there; Alt+S lists the files found with the
// status "Suchergebnis:" and each entry's own directory on the path line.

#include "e2e/fixtures.h"
#include "e2e/pty_app.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace e2e {
namespace {

    const Seconds g_timeout { 10 };

    constexpr const char* AltB = "\x1b"
                                 "b";
    constexpr const char* AltS = "\x1bs";
    constexpr const char* Down = "\x1b[B";
    constexpr const char* Enter = "\r";

    // The file manager with drive D: standing for dir, started inside it.
    struct Session {
        explicit Session(const TempDir& dir)
            : Home(KaruHome())
        {
            PtyOptions options;
            options.Env = { { "KARUHOME", Home.Path() }, { "KARUDRIVES", "D=" + dir.Path() } };
            options.Cwd = dir.Path();
            App = std::make_unique<PtyApp>(PtyApp::Start(FileManagerBinary(), std::move(options)));
            EXPECT_TRUE(Shows("markiert:")) << App->Describe();
        }
        ~Session()
        {
            if (App->Status())
                return;
            App->SendKeys("\x1bx"); // Alt+X
            EXPECT_EQ(App->WaitForExit(g_timeout), ExitStatus::Exited(0)) << App->Describe();
        }
        bool Shows(const std::string& utf8)
        {
            return App->WaitUntil([&](const VtScreen& s) { return s.Contains(utf8); }, g_timeout);
        }
        void Keys(std::initializer_list<const char*> keys)
        {
            for (const char* key : keys)
                App->SendKeys(key);
        }

        TempDir Home;
        std::unique_ptr<PtyApp> App;
    };

    TEST(TreeAndSearchInTerminal, AltBDrawsTheTreeAndEnterChangesTheDirectory)
    {
        TempDir dir;
        dir.Write("alpha/inner/x.txt", "x");
        dir.Write("beta/y.txt", "y");
        Session session(dir);
        session.Keys({ AltB });
        ASSERT_TRUE(session.Shows("Verzeichnisbaum von D:\\")) << session.App->Describe();
        ASSERT_TRUE(session.Shows("├───ALPHA")) << session.App->Describe();
        EXPECT_TRUE(session.Shows("│   └───INNER")) << session.App->Describe();
        EXPECT_TRUE(session.Shows("└───BETA")) << session.App->Describe();
        session.Keys({ Down, Down, Enter });
        EXPECT_TRUE(session.Shows("D:\\ALPHA\\INNER\\*.*")) << session.App->Describe();
        EXPECT_TRUE(session.Shows("X.TXT")) << session.App->Describe();
    }

    TEST(TreeAndSearchInTerminal, AltSListsTheFilesFoundWithTheirDirectories)
    {
        TempDir dir;
        dir.Write("alpha/inner/found.txt", "x");
        dir.Write("beta/other.doc", "y");
        Session session(dir);
        session.Keys({ AltS });
        ASSERT_TRUE(session.Shows("Datei global suchen")) << session.App->Describe();
        session.App->SendKeys("*.txt");
        session.Keys({ Enter });
        ASSERT_TRUE(session.Shows("Suchergebnis:")) << session.App->Describe();
        EXPECT_TRUE(session.Shows("FOUND.TXT")) << session.App->Describe();
        EXPECT_TRUE(session.Shows("D:\\ALPHA\\INNER")) << session.App->Describe();
        EXPECT_FALSE(session.App->Screen().Contains("OTHER.DOC"));
    }

} // namespace
} // namespace e2e
