// The command interpreter's line handling: what each batch line asks for, and how a DOS
// command line becomes the host command /bin/sh gets, with every DOS path turned into its
// quoted host path. The files lie on drive T:, with names that hold shell syntax.

#include "platform/dos/command_interpreter.h"
#include "platform/dos/dos.h"
#include "unit/temp_drive.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using pc::BatchLineKind;

// Each row pairs a line with the kind, argument and silence expected of it. Keywords match in
// upper, lower or mixed case but must be whole words: ECHOES, REMARK, CDROM and KARUCMD go to the
// host, while "cd\" and "CD.." are still CD, since a backslash or a dot ends the word.
TEST(BatchLine, WhatEachLineAsksFor)
{
    struct Case {
        const char* Line;
        BatchLineKind Kind;
        const char* Argument;
        // True only for the row that begins with "@". The sign is taken off before the command is
        // recognised, so "@Echo Off" still gives the argument OFF.
        bool Silent;
    };
    const Case cases[] = {
        { "@Echo Off", BatchLineKind::EchoSwitch, "OFF", true },
        { "echo on", BatchLineKind::EchoSwitch, "ON", false },
        { "ECHO Hallo  Welt", BatchLineKind::EchoText, "Hallo  Welt", false },
        { "ECHO.", BatchLineKind::EchoText, "", false },
        { "ECHO", BatchLineKind::EchoStatus, "", false },
        { "ECHO   ", BatchLineKind::EchoStatus, "", false },
        { "ECHOES", BatchLineKind::HostCommand, "ECHOES", false },
        { "REM KARU-Batch", BatchLineKind::Nothing, "", false },
        { "REMARK", BatchLineKind::HostCommand, "REMARK", false },
        { ":marke", BatchLineKind::Nothing, "", false },
        { "", BatchLineKind::Nothing, "", false },
        { "t:", BatchLineKind::DriveChange, "T:", false },
        { "T:\\", BatchLineKind::HostCommand, "T:\\", false },
        { "CD T:\\TEXTE", BatchLineKind::ChangeDirectory, "T:\\TEXTE", false },
        { "cd\\", BatchLineKind::ChangeDirectory, "\\", false },
        { "CD..", BatchLineKind::ChangeDirectory, "..", false },
        { "CD", BatchLineKind::ChangeDirectory, "", false },
        { "CDROM", BatchLineKind::HostCommand, "CDROM", false },
        { "Pause", BatchLineKind::Pause, "", false },
        { "KARU /I:T:\\KARU.INI /DEBUG", BatchLineKind::Starter, "/I:T:\\KARU.INI /DEBUG", false },
        { "KARUCMD /C X.BAT", BatchLineKind::HostCommand, "KARUCMD /C X.BAT", false },
        { "  ls -l  ", BatchLineKind::HostCommand, "ls -l", false },
    };
    for (const Case& c : cases) {
        const pc::BatchLine line = pc::ParseBatchLine(c.Line);
        EXPECT_EQ(line.Kind, c.Kind) << c.Line;
        EXPECT_EQ(line.Argument, c.Argument) << c.Line;
        EXPECT_EQ(line.Silent, c.Silent) << c.Line;
    }
}

TEST(BatchLine, ShellQuote)
{
    EXPECT_EQ(pc::ShellQuote("a b"), "'a b'");
    // Nothing can be escaped inside single quotes, so the quote closes the string, adds \' and
    // opens a new one: it's becomes 'it', \' and 's' in a row.
    EXPECT_EQ(pc::ShellQuote("it's"), "'it'\\''s'");
    // Without the two quotes an empty argument would vanish from the command line and later ones
    // would move up.
    EXPECT_EQ(pc::ShellQuote(""), "''");
}

class HostCommand : public TempDrive {
protected:
    void SetUp() override
    {
        TempDrive::SetUp();
        for (const char* name : { "readme.txt", "Report 2024.pdf", "x; touch injected", "a'b.txt",
                 "$(mk).x", "a&b^c.txt" })
            WriteHost(name, "");
        std::filesystem::create_directory(Host("sub"));
        // The directory was made directly on the host, so what is known of the drive's root is
        // discarded before a test looks up T:\SUB.
        pc::InvalidateDirectory(m_dir);
    }
    // Expected texts use the same quoting as the code under test, so they check which path was
    // found. The quoting itself is checked by the ShellQuote test and by the A'B.TXT row, which
    // spells its result out.
    std::string Q(const std::string& name) const { return pc::ShellQuote(Host(name)); }
};

TEST_F(HostCommand, DosPathsBecomeQuotedHostPaths)
{
    struct Case {
        const char* Name;
        std::string Line;
        std::string Expected;
    };
    // Inside quotes the path can't simply be put in place: the open quote is closed, the quoted
    // path added and the quote opened again, so "T:\README.TXT" leaves an empty "" on each side. A
    // missing last name is kept if its directory exists, as with SUB\neu.txt; in the missing FEHLT
    // there is no host path to give.
    const Case cases[] = {
        { "a plain name", "cat T:\\README.TXT", "cat " + Q("readme.txt") },
        { "an alias finds the long name", "cat T:\\RE~B445T.PDF -n",
            "cat " + Q("Report 2024.pdf") + " -n" },
        { "shell syntax behind an alias", "rm T:\\XT~ZZWGH", "rm " + Q("x; touch injected") },
        { "a quote in an 8.3 name", "cat T:\\A'B.TXT", "cat '" + m_dir + "/a'\\''b.txt'" },
        { "command substitution in an 8.3 name", "cat T:\\$(MK).X", "cat " + Q("$(mk).x") },
        { "& and ^ in an 8.3 name", "cat T:\\A&B^C.TXT", "cat " + Q("a&b^c.txt") },
        { "a path glued to an option", "cc -oT:\\SUB\\A.OUT", "cc -o" + Q("sub/A.OUT") },
        { "inside single quotes", "echo 'x T:\\README.TXT y'",
            "echo 'x '" + Q("readme.txt") + "' y'" },
        { "inside double quotes", "echo \"T:\\README.TXT\"",
            "echo \"\"" + Q("readme.txt") + "\"\"" },
        { "a pattern after a directory", "ls T:\\SUB\\*.TXT", "ls " + Q("sub/") + "*.TXT" },
        { "a drive alone is its root", "cd T: && ls", "cd " + Q("") + " && ls" },
        { "a new name stands as written", "touch T:\\SUB\\neu.txt", "touch " + Q("sub/neu.txt") },
        { "no host path: the text itself, quoted", "cat T:\\FEHLT\\$(X)", "cat 'T:\\FEHLT\\$(X)'" },
        { "colons that are no drive", "sed s:a:b: x", "sed s:a:b: x" },
        { "an escaped quote is no quote", "echo \\' T:\\README.TXT",
            "echo \\' " + Q("readme.txt") },
        { "code page 437 becomes UTF-8, tabs stay", "echo \x84\tx", "echo \xc3\xa4\tx" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(pc::HostCommandLine(c.Line), c.Expected) << c.Name;
}

TEST_F(HostCommand, DriveChangeAndCdMoveTheCurrentDirectory)
{
    pc::ResetInterpreter();
    pc::RunInterpreterLine("@C:", true);
    // Drives count from 0 for A:, so C: is 2.
    EXPECT_EQ(pc::DosCurrentDrive(), 2);
    pc::RunInterpreterLine("@CD T:\\SUB", true);
    EXPECT_EQ(pc::DosCurrentDrive(), 2) << "CD does not change the drive";
    pc::RunInterpreterLine("@T:", true);
    EXPECT_EQ(pc::DosCurrentDrive(), DriveT);
    // The argument 0 stands for the current drive, unlike the numbers of DosCurrentDrive. The
    // result has neither drive nor leading backslash.
    EXPECT_EQ(pc::DosCurrentDirectory(0).Value, "SUB");
    EXPECT_EQ(pc::HostCommandLine("ls T:.."), "ls T:..") << "only a drive alone is its root";
}

} // namespace
