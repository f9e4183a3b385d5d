#include "platform/pc/console_output.h"
#include "platform/pc/headless.h"
#include "platform/pc/keyboard.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

// Standard output points at a file of the test's own while it runs, so what the catcher
// gives back can be read, and nothing of the test lands in the pipe for good: every check
// comes after the descriptors are back.
class ConsoleOutput : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::fflush(stdout);
        std::fflush(stderr);
        m_saved_out = ::dup(STDOUT_FILENO);
        m_saved_err = ::dup(STDERR_FILENO);
        char path[] = "/tmp/karu-stdout-XXXXXX";
        int fd = ::mkstemp(path);
        ASSERT_GE(fd, 0);
        m_file = path;
        ::dup2(fd, STDOUT_FILENO);
        ::close(fd);
        pc::ResetConsoleOutput();
        pc::SetConsoleOutputHook([this](char c) { m_caught += c; });
    }
    void TearDown() override
    {
        pc::ResetConsoleOutput();
        ::dup2(m_saved_out, STDOUT_FILENO);
        ::dup2(m_saved_err, STDERR_FILENO);
        ::close(m_saved_out);
        ::close(m_saved_err);
        ::unlink(m_file.c_str());
    }
    static void Write(int fd, std::string_view bytes)
    {
        ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    std::string FileText() const
    {
        std::ifstream in(m_file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::string m_caught;
    std::string m_file;
    int m_saved_out = -1;
    int m_saved_err = -1;
};

TEST_F(ConsoleOutput, OutputAndErrorReachTheHookInCodePage437)
{
    ASSERT_TRUE(pc::CatchConsoleOutput(true));
    Write(STDOUT_FILENO, "Gr\xc3\xbc\xc3");
    pc::PumpConsoleOutput(); // the "ü" is complete, the "ß" not yet
    Write(STDOUT_FILENO, "\x9f");
    Write(STDERR_FILENO, " \xe2\x82\xac \x84!\n"); // a euro sign, then a byte that is no UTF-8
    pc::PumpConsoleOutput();
    bool caught_while_on = pc::CatchingConsoleOutput();
    pc::CatchConsoleOutput(false);
    Write(STDOUT_FILENO, "after");

    EXPECT_TRUE(caught_while_on);
    EXPECT_FALSE(pc::CatchingConsoleOutput());
    EXPECT_EQ(m_caught, "Gr\x81\xE1 ? \x84!\n") << "euro has no code page 437 glyph";
    EXPECT_EQ(FileText(), "after") << "after the end the real descriptor is back";
    EXPECT_EQ(pc::ConsoleOutputDescriptor(), -1);
}

TEST_F(ConsoleOutput, AChildsOutputIsCaughtToo)
{
    ASSERT_TRUE(pc::CatchConsoleOutput(true));
    int status = std::system("echo from the child; echo to stderr >&2");
    pc::PumpConsoleOutput();
    pc::CatchConsoleOutput(false);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(m_caught, "from the child\nto stderr\n");
    EXPECT_EQ(FileText(), "");
}

TEST_F(ConsoleOutput, GivenBackWithTheTerminalAndTakenAgain)
{
    ASSERT_TRUE(pc::CatchConsoleOutput(true));
    Write(STDOUT_FILENO, "unread ");
    pc::ReleaseConsoleDescriptors(); // as when a program runs in place
    pc::ReleaseConsoleDescriptors(); // twice changes nothing
    Write(STDOUT_FILENO, "in place ");
    pc::RetakeConsoleDescriptors();
    Write(STDOUT_FILENO, "caught");
    pc::PumpConsoleOutput();
    std::string caught = m_caught;
    pc::CatchConsoleOutput(false);
    EXPECT_EQ(FileText(), "unread in place ") << "what the pipe held is not lost";
    EXPECT_EQ(caught, "caught");
}

TEST_F(ConsoleOutput, TheHeadlessScriptAndRealWritesArriveWhenTheProgramPolls)
{
    pc::headless::Start();
    pc::SetConsoleOutputHook([this](char c) { m_caught += c; });
    ASSERT_TRUE(pc::CatchConsoleOutput(true));
    Write(STDOUT_FILENO, "written ");
    std::string before_poll = m_caught;
    pc::headless::PushConsoleOutput("scripted");
    pc::CheckKey(); // a poll: the pump runs
    std::string after_poll = m_caught;
    pc::CatchConsoleOutput(false);
    EXPECT_EQ(before_poll, "") << "nothing runs between polls";
    EXPECT_EQ(after_poll, "written scripted");
}

} // namespace
