// Copy and move of files and trees on real files of drive T: (and a small tmpfs for another
// file system and a full disk), with every question answered every way.

#include "file_ops_fixture.h"
#include "platform/cp437.h"
#include "platform/dos/dos_attributes.h"
#include "platform/dos/dos_names.h"
#include "platform/dos/drives.h"
#include "platform/pc/keyboard.h"
#include "toolkit/dialogs.h"
#include "toolkit/windows.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cerrno>
#include <set>

namespace file_ops_test {
namespace {

    using toolkit_test::EnablePictures;
    using toolkit_test::Pictures;
    using toolkit_test::PushPicture;

    // Drives count from A as 0, so this is 20, the number pc::MapDrive takes for U:.
    constexpr uint8_t DriveU = 'U' - 'A';
    constexpr time_t SomeTime = 800000000; // 1995-05-09

    // Another host file system as drive U:: a small tmpfs of our own, else /dev/shm.
    class OtherFileSystem {
    public:
        // Both branches leave m_dir naming a usable host directory before the drive is mapped to
        // it, so a test works with U: the same way whichever file system it got.
        OtherFileSystem()
        {
            // 512 KiB is small on purpose: the 700 KiB file of AFullDiskRemovesThePartialFile
            // cannot fit, so the host itself reports the full disk there.
            m_mount = TempMount::Make("tmpfs", "size=512k");
            if (m_mount) {
                m_dir = m_mount->Dir();
            } else {
                // The process id in the name keeps test processes running side by side from
                // sharing a directory, and from removing each other's files in the destructor.
                m_dir = "/dev/shm/karu-ops-" + std::to_string(::getpid());
                fs::create_directories(m_dir);
            }
            pc::MapDrive(DriveU, m_dir);
        }
        ~OtherFileSystem()
        {
            // Only the fallback directory is deleted by hand. A mount of our own belongs to
            // m_mount, which releases it when the members are destroyed.
            if (!m_mount)
                fs::remove_all(m_dir);
        }
        std::string Host(const std::string& name) const { return m_dir + "/" + name; }
        const std::string& Dir() const { return m_dir; }
        // Null when the mount could not be made. Tests that need a truly full or read-only disk
        // ask this first, and otherwise give the error through the fault seam.
        TempMount* Mount() const { return m_mount.get(); }

    private:
        std::unique_ptr<TempMount> m_mount;
        std::string m_dir;
    };

    // Takes a host path, so it also reaches files outside T:. A file that is missing or cannot be
    // opened reads as an empty string; where "" is expected, existence has to be checked on its
    // own.
    std::string ReadFile(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return { std::istreambuf_iterator<char>(in), {} };
    }

    void WriteFile(const std::string& path, const std::string& bytes)
    {
        // The stream is a temporary, closed at the end of this statement, so the bytes have
        // reached the file before the directory is invalidated.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        // The file was written behind the DOS layer's back. Without this a listing kept for the
        // parent directory could still lack the new name.
        pc::InvalidateDirectory(fs::path(path).parent_path().string());
    }

    // A fault the seam gives once, at the n-th call of one host step.
    std::function<int(pc::HostStep)> FaultAt(pc::HostStep step, int error, int nth = 1)
    {
        // The count lives behind a shared pointer because std::function copies its callable, and a
        // copy with a count of its own would start again from zero. It also lets the lambda count
        // without being mutable.
        auto seen = std::make_shared<int>(0);
        // The && keeps other steps from counting. With Transfer, ENOSPC and 2, the first transfer
        // gives 0, the second ENOSPC and the third 0 again, so a retry of the failed step
        // succeeds. An error of 0 makes the whole fault a no-op, which the sparse-file table uses.
        return [=](pc::HostStep s) { return s == step && ++*seen == nth ? error : 0; };
    }

    class FileOperations : public FileOpsTest {
    protected:
        // The text of the next error box; its OK is in the script.
        static std::string Pending() { return tk::DosServices().PendingErrorText.Str(); }

        // Looks the name up in the root of T: only, so the file must already exist there. A failed
        // lookup gives an empty string, and the copy that uses it then fails its own checks.
        std::string DosName(const std::string& host_name) const
        {
            auto name = pc::DosNameOf(m_dir, host_name);
            return name.Failed() ? std::string() : name.Value;
        }
    };

    TEST_F(FileOperations, CopyKeepsBytesTimesPermissionsAndTheHostName)
    {
        // Mode is set on the source and CopyMode is expected of the copy. They differ only for the
        // read-only file, where 0444 becomes 0644: the owner's write bit is added and the rest
        // stays.
        struct Case {
            const char* HostName;
            size_t Size;
            mode_t Mode;
            mode_t CopyMode;
        };
        const Case cases[] = {
            { "EMPTY.TXT", 0, 0644, 0644 }, // an empty file gives an empty copy with its date
            { "ONE.BIN", 1, 0640, 0640 },
            { "BLOCKS.BIN", 3 * 4096, 0755, 0755 }, // an exact multiple of the block size
            { "ODD.BIN", 3 * 4096 + 17, 0600, 0600 },
            { "RO.TXT", 100, 0444, 0644 }, // read-only is cleared, the other bits are kept
            { "Report 2024.pdf", 5000, 0604, 0604 }, // shown as RE~B445T.PDF
        };
        // With blocks of 4096 bytes the sizes fall on both sides of a block's end: 12288 bytes are
        // exactly three blocks, and 12305 are three blocks and a rest of 17.
        pc::FileCopies().BlockBytes = 4096;
        MakeDir("ZIEL");
        uint32_t seed = 1;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.HostName);
            // Each case gets its own seed, so contents taken from another case's file would not
            // pass for the right ones.
            const std::string bytes = RandomBytes(c.Size, seed++);
            WriteHost(c.HostName, bytes);
            ::chmod(Host(c.HostName).c_str(), c.Mode);
            // Set after the contents, because writing the file would move its time again. The odd
            // nanoseconds show that the copy carries the part below a second, too.
            SetMtime(c.HostName, SomeTime, 123456789);
            const std::string dos = DosName(c.HostName);
            // Source and target are given by the same DOS name. For "Report 2024.pdf" that is the
            // short form, yet the copy is looked for below under the long host name.
            fm::CopyFile("T:\\" + dos, "T:\\ZIEL\\" + dos, nullptr);
            EXPECT_FALSE(tk::DosFailed()) << Pending();
            EXPECT_EQ(ReadHost(std::string("ZIEL/") + c.HostName), bytes);
            const struct stat st = Stat(std::string("ZIEL/") + c.HostName);
            // The mask drops the file type and keeps the permission bits together with
            // set-user-id, set-group-id and sticky, so none of those may appear on the copy.
            EXPECT_EQ(st.st_mode & 07777, c.CopyMode);
            EXPECT_EQ(st.st_mtim.tv_sec, SomeTime);
            EXPECT_EQ(st.st_mtim.tv_nsec, 123456789);
        }
        EXPECT_EQ(Leftovers("ZIEL"), std::vector<std::string> {});
    }

    TEST_F(FileOperations, TheCopyHasTheArchiveAttributeOnly)
    {
        // An assertion that ends the test: on a host file system that cannot hold DOS attributes
        // the values compared below would mean nothing.
        ASSERT_TRUE(pc::HostTakesDosAttrib(m_dir)) << "/tmp lies on a file system with xattrs";
        WriteHost("HSA.TXT", "x");
        // 27h is read-only (1), hidden (2), system (4) and archive (20h) together. Only the 20h
        // may come through the copy.
        ASSERT_EQ(pc::DosSetAttributes("T:\\HSA.TXT", 0x27), pc::DosOk);
        MakeDir("ZIEL");
        fm::CopyFile("T:\\HSA.TXT", "T:\\ZIEL\\HSA.TXT", nullptr);
        ASSERT_FALSE(tk::DosFailed());
        EXPECT_EQ(pc::DosGetAttributes("T:\\ZIEL\\HSA.TXT").Value, 0x20);
        EXPECT_EQ(pc::DosGetAttributes("T:\\HSA.TXT").Value, 0x27) << "the source keeps its own";
    }

    TEST_F(FileOperations, ATypedTargetNameIsUsedAsTyped)
    {
        WriteHost("Report 2024.pdf", "pdf");
        MakeDir("ZIEL");
        // The last part of the target differs from the source's DOS name, so it counts as typed by
        // the user: the copy is called neu.pdf, in the case given, and the source's long host name
        // is not put in its place.
        fm::CopyFile("T:\\" + DosName("Report 2024.pdf"), "T:\\ZIEL\\neu.pdf", nullptr);
        ASSERT_FALSE(tk::DosFailed());
        EXPECT_EQ(ReadHost("ZIEL/neu.pdf"), "pdf");
    }

    TEST_F(FileOperations, ASparseFileStaysSparse)
    {
        // Files of 16 MiB with a few pieces of data: the copy holds the same bytes in about
        // as many blocks as the source, by the kernel's copy and by read and write alike.
        constexpr off_t Size = 16 << 20;
        // An empty Data list leaves a file of one single hole. TransferError is 0 where the
        // kernel's copy may run.
        struct Case {
            const char* What;
            std::vector<off_t> Data; // 64 KiB of data at each offset
            int TransferError; // the kernel's copy refused: read and write
        };
        // The offsets put data at the very start, at 8 MiB and in the last 64 KiB, so one case has
        // data touching both ends of the file. The others end in a hole, where the copy must still
        // reach the full length without a last write to set it.
        const Case cases[] = {
            { "data between holes", { 0, Size / 2, Size - (64 << 10) }, 0 },
            { "a hole at the end", { 1 << 20 }, 0 },
            { "holes only", {}, 0 },
            { "read and write", { 0, Size / 2, Size - (64 << 10) }, EXDEV },
        };
        MakeDir("ZIEL");
        for (const Case& c : cases) {
            SCOPED_TRACE(c.What);
            // O_TRUNC empties the source of the round before, so no data of an earlier case is
            // left where this one expects a hole.
            const int fd = ::open(Host("SPARSE.BIN").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ASSERT_GE(fd, 0);
            // Growing the file this way sets its length without allocating blocks: all 16 MiB
            // start as a hole, and only the pieces written next take up space.
            ASSERT_EQ(::ftruncate(fd, Size), 0);
            const std::string piece = RandomBytes(64 << 10);
            for (off_t at : c.Data)
                ASSERT_EQ(::pwrite(fd, piece.data(), piece.size(), at), ssize_t(piece.size()));
            ::close(fd);
            pc::InvalidateDirectory(m_dir);
            // In the first three cases the error is 0 and the fault never fires. In the last,
            // EXDEV on the first transfer forces the way by read and write.
            pc::FileCopies().Fault = FaultAt(pc::HostStep::Transfer, c.TransferError);
            fm::CopyFile("T:\\SPARSE.BIN", "T:\\ZIEL\\SPARSE.BIN", nullptr);
            pc::FileCopies().Fault = nullptr;
            ASSERT_FALSE(tk::DosFailed()) << Pending();
            const struct stat source = Stat("SPARSE.BIN"), copy = Stat("ZIEL/SPARSE.BIN");
            EXPECT_EQ(copy.st_size, Size);
            // The slack of 64 blocks is 32 KiB. A copy that wrote out its holes would take 32768
            // blocks for 16 MiB, so it could not slip through.
            EXPECT_LE(copy.st_blocks, source.st_blocks + 64) << "allocated 512-byte blocks";
            // Compared inside EXPECT_TRUE, so that a mismatch does not print two strings of 16
            // MiB.
            EXPECT_TRUE(ReadHost("ZIEL/SPARSE.BIN") == ReadHost("SPARSE.BIN"));
            // The next round has to meet a target that does not exist, or it would test replacing
            // a file instead of creating one.
            fs::remove(Host("ZIEL/SPARSE.BIN"));
            pc::InvalidateDirectory(Host("ZIEL"));
        }
    }

    TEST_F(FileOperations, AReplacedFileStaysWhole)
    {
        // The new contents arrive complete under the old name, or not at all.
        struct Case {
            // An Error of 0 means the copy is expected to succeed. Otherwise Error is given at the
            // Nth call of Step.
            const char* What;
            pc::HostStep Step;
            int Error;
            int Nth;
            std::string Text; // of the error box
        };
        // The failures are spread over the life of a copy: before any block has gone through,
        // after one or two have, and at the close and the rename, when the contents are already
        // written. ENOSPC and EDQUOT end in the same text, so a used-up quota looks to the user
        // like a full disk.
        const Case cases[] = {
            { "no failure", pc::HostStep::OpenSource, 0, 1, "" },
            { "full disk in the first block", pc::HostStep::Transfer, ENOSPC, 1,
                "Diskette/Platte voll" },
            { "full disk in the third block", pc::HostStep::Transfer, ENOSPC, 3,
                "Diskette/Platte voll" },
            { "quota", pc::HostStep::Transfer, EDQUOT, 2, "Diskette/Platte voll" },
            { "failed close", pc::HostStep::Close, EIO, 1, tk::DosErrorText(31).Str() },
            { "failed rename", pc::HostStep::Rename, EACCES, 1, tk::DosErrorText(5).Str() },
        };
        pc::FileCopies().BlockBytes = 4096;
        // Five blocks at the block size above, so a fault at the third transfer still falls in the
        // middle of the file.
        const std::string fresh = RandomBytes(5 * 4096);
        WriteHost("NEW.BIN", fresh);
        MakeDir("ZIEL");
        for (const Case& c : cases) {
            SCOPED_TRACE(c.What);
            // Written anew each round, since the case without a failure replaces it.
            WriteHost("ZIEL/NEW.BIN", "old contents");
            // The inode tells a file put in the old one's place from one written over: only the
            // first has another number.
            const ino_t before = Stat("ZIEL/NEW.BIN").st_ino;
            // The text outlives the copy that set it. Uncleared, the text of one case could
            // satisfy the next.
            tk::SetPendingErrorText("");
            pc::FileCopies().Fault = c.Error ? FaultAt(c.Step, c.Error, c.Nth) : nullptr;
            fm::CopyFile("T:\\NEW.BIN", "T:\\ZIEL\\NEW.BIN", nullptr);
            pc::FileCopies().Fault = nullptr;
            EXPECT_EQ(tk::DosFailed(), c.Error != 0);
            EXPECT_EQ(Pending(), c.Text);
            EXPECT_EQ(ReadHost("ZIEL/NEW.BIN"), c.Error ? "old contents" : fresh);
            if (!c.Error) {
                // Writing over the existing file would have kept its inode. A new one means that
                // the contents were gathered in another file, which then took over the name.
                EXPECT_NE(Stat("ZIEL/NEW.BIN").st_ino, before) << "replaced once complete";
            }
            // Checked after failures and success alike: whatever the copy kept beside the target
            // while it worked must be gone.
            EXPECT_EQ(Leftovers("ZIEL"), std::vector<std::string> {});
            EXPECT_EQ(ReadHost("NEW.BIN"), fresh);
        }
    }

    TEST_F(FileOperations, ANewTargetThatFailsIsRemoved)
    {
        pc::FileCopies().BlockBytes = 4096;
        WriteHost("NEW.BIN", RandomBytes(3 * 4096));
        MakeDir("ZIEL");
        // The first of three blocks goes through and the second fails, so there is something
        // half-written to clean up. Unlike in AReplacedFileStaysWhole there is no old file to fall
        // back on, and the name itself must be gone.
        pc::FileCopies().Fault = FaultAt(pc::HostStep::Transfer, ENOSPC, 2);
        fm::CopyFile("T:\\NEW.BIN", "T:\\ZIEL\\NEW.BIN", nullptr);
        EXPECT_TRUE(tk::DosFailed());
        EXPECT_EQ(Pending(), "Diskette/Platte voll");
        EXPECT_FALSE(HostExists("ZIEL/NEW.BIN")) << "no half-written file under its name";
    }

    TEST_F(FileOperations, TargetsThatAreNotReplaced)
    {
        // Each is refused with "Zugriff verweigert" before anything is written.
        struct Case {
            const char* What;
            // Builds the obstacle at ZIEL/A.TXT. It runs after the source is written, since the
            // hard link needs a file to link to.
            std::function<void()> Make;
        };
        // In the last two cases source and target are one file under two names. Opening the target
        // for writing would empty the source before it was read, and comparing path names would
        // not show it.
        const Case cases[] = {
            { "read-only file",
                [&] {
                    WriteHost("ZIEL/A.TXT", "protected");
                    ::chmod(Host("ZIEL/A.TXT").c_str(), 0444);
                } },
            { "directory", [&] { MakeDir("ZIEL/A.TXT"); } },
            { "dangling link",
                [&] { ::symlink("/nonexistent/karu", Host("ZIEL/A.TXT").c_str()); } },
            { "the source itself, through a link",
                [&] { ::symlink("../A.TXT", Host("ZIEL/A.TXT").c_str()); } },
            { "the source itself, through a hard link",
                [&] { ::link(Host("A.TXT").c_str(), Host("ZIEL/A.TXT").c_str()); } },
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.What);
            // Removes the obstacle of the round before. For a link this takes away the link and
            // not the file it leads to.
            fs::remove_all(Host("ZIEL"));
            MakeDir("ZIEL");
            WriteHost("A.TXT", "source");
            c.Make();
            // Some obstacles are made by plain host calls, which tell the DOS layer nothing.
            pc::InvalidateDirectory(Host("ZIEL"));
            const std::vector<std::string> before = TreeOf("ZIEL");
            tk::SetPendingErrorText("");
            fm::CopyFile("T:\\A.TXT", "T:\\ZIEL\\A.TXT", nullptr);
            EXPECT_TRUE(tk::DosFailed());
            EXPECT_EQ(Pending(), tk::DosErrorText(5).Str());
            // The listing is compared as well as the error, so the obstacle must survive as it
            // was, with nothing added beside it.
            EXPECT_EQ(TreeOf("ZIEL"), before);
            EXPECT_EQ(ReadHost("A.TXT"), "source");
        }
    }

    // The counterpart of AReplacedFileStaysWhole. Putting a new file in the target's place would
    // turn a symbolic link into a plain file and would part a hard link from its twin, so such
    // targets are written through their existing inode.
    TEST_F(FileOperations, LinkedTargetsAreWrittenInPlace)
    {
        MakeDir("ZIEL");
        WriteHost("A.TXT", "new contents");
        WriteHost("OTHER.TXT", "old");
        // The text of the link is resolved from ZIEL, so it leads to OTHER.TXT in the root of T:.
        ASSERT_EQ(::symlink("../OTHER.TXT", Host("ZIEL/A.TXT").c_str()), 0);
        fm::CopyFile("T:\\A.TXT", "T:\\ZIEL\\A.TXT", nullptr);
        ASSERT_FALSE(tk::DosFailed());
        EXPECT_TRUE(S_ISLNK(Stat("ZIEL/A.TXT").st_mode)) << "the link stays a link";
        EXPECT_EQ(ReadHost("OTHER.TXT"), "new contents");

        WriteHost("B.TXT", "new twin");
        WriteHost("TWIN.TXT", "old twin");
        ASSERT_EQ(::link(Host("TWIN.TXT").c_str(), Host("ZIEL/B.TXT").c_str()), 0);
        fm::CopyFile("T:\\B.TXT", "T:\\ZIEL\\B.TXT", nullptr);
        ASSERT_FALSE(tk::DosFailed());
        EXPECT_EQ(ReadHost("TWIN.TXT"), "new twin") << "the other name sees the copy";
        // Both names still share one inode. Had the target been replaced, TWIN.TXT would be left
        // with a count of 1 and the old contents.
        EXPECT_EQ(Stat("TWIN.TXT").st_nlink, 2u);

        // Failing in place leaves nothing half-written behind either name.
        pc::FileCopies().Fault = FaultAt(pc::HostStep::Transfer, ENOSPC);
        fm::CopyFile("T:\\A.TXT", "T:\\ZIEL\\A.TXT", nullptr);
        EXPECT_TRUE(tk::DosFailed());
        // Writing in place gives up the old contents at the start, so after a failure they cannot
        // come back. What is promised is an empty file instead of a part of the new one.
        EXPECT_EQ(ReadHost("OTHER.TXT"), "");
        EXPECT_TRUE(S_ISLNK(Stat("ZIEL/A.TXT").st_mode));
    }

    TEST_F(FileOperations, AFullDiskRemovesThePartialFile)
    {
        OtherFileSystem small;
        // 700 KiB overfill the 512 KiB mount. The fallback directory has no such limit, so there a
        // single block is enough and the error is made up.
        WriteHost("BIG.BIN", RandomBytes(small.Mount() ? 700 * 1024 : 4096));
        if (!small.Mount()) // no tmpfs of our own: the full disk through the seam
            pc::FileCopies().Fault = FaultAt(pc::HostStep::Transfer, ENOSPC);
        fm::CopyFile("T:\\BIG.BIN", "U:\\BIG.BIN", nullptr);
        EXPECT_TRUE(tk::DosFailed());
        EXPECT_EQ(Pending(), "Diskette/Platte voll");
        EXPECT_TRUE(fs::is_empty(small.Dir())) << "neither the file nor a temporary one";
    }

    TEST_F(FileOperations, CriticalErrorsAskTheHandler)
    {
        struct Call {
            // What the handler was asked, in the order of the calls: the drive number counted from
            // A as 0, the flag bits and the error code.
            uint8_t Drive, Flags, Code;
        };
        std::vector<Call> calls;
        std::vector<uint8_t> answers;
        // Each call is recorded and uses up one scripted answer. The list must therefore hold at
        // least as many answers as the handler will be called, since an empty one has no front.
        pc::SetCriticalErrorHandler([&](uint8_t drive, uint8_t flags, uint8_t code) {
            calls.push_back({ drive, flags, code });
            uint8_t answer = answers.front();
            answers.erase(answers.begin());
            return answer;
        });
        WriteHost("A.TXT", "data");
        MakeDir("ZIEL");

        // Write protection on creating the target, then retry: the copy goes through.
        answers = { pc::CriticalRetry };
        // The fault fires once only, so the retry meets a working host. A fault that stayed would
        // ask the handler again, with no answer left.
        pc::FileCopies().Fault = FaultAt(pc::HostStep::OpenTarget, EROFS);
        fm::CopyFile("T:\\A.TXT", "T:\\ZIEL\\A.TXT", nullptr);
        EXPECT_FALSE(tk::DosFailed());
        EXPECT_EQ(ReadHost("ZIEL/A.TXT"), "data");
        // An assertion, because the lines below index the first call.
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].Drive, DriveT);
        EXPECT_EQ(calls[0].Code, pc::CriticalWriteProtect);
        EXPECT_TRUE(calls[0].Flags & pc::CriticalWriting);
        EXPECT_TRUE(calls[0].Flags & pc::CriticalRetryAllowed);
        EXPECT_FALSE(calls[0].Flags & pc::CriticalIgnoreAllowed) << "no copy goes on wrong";

        // A device error in a block, answered with fail: 83, and the old file stays.
        calls.clear();
        answers = { pc::CriticalFail };
        // Other contents than before, so that "data" in the target afterwards can only be the
        // earlier copy left alone.
        WriteHost("A.TXT", "newer");
        pc::FileCopies().Fault = FaultAt(pc::HostStep::Transfer, EIO);
        fm::CopyFile("T:\\A.TXT", "T:\\ZIEL\\A.TXT", nullptr);
        EXPECT_TRUE(tk::DosFailed());
        // The error comes from the answer as well as from the host: EIO in a transfer goes to the
        // handler, and its fail becomes 83. EIO at the close in AReplacedFileStaysWhole gives 31.
        EXPECT_EQ(Pending(), tk::DosErrorText(83).Str());
        EXPECT_EQ(calls.size(), 1u);
        EXPECT_EQ(ReadHost("ZIEL/A.TXT"), "data");
        EXPECT_EQ(Leftovers("ZIEL"), std::vector<std::string> {});
    }

    TEST_F(FileOperations, AReadOnlyFileSystemReachesTheHandler)
    {
        OtherFileSystem other;
        // False both without a mount and when the mount refuses to become read-only, so the fault
        // below covers either case.
        const bool read_only = other.Mount() && other.Mount()->SetReadOnly(true);
        if (!read_only) // no file system of our own: the host's answer through the seam
            pc::FileCopies().Fault = FaultAt(pc::HostStep::OpenTarget, EROFS);
        int asked = 0;
        pc::SetCriticalErrorHandler([&](uint8_t, uint8_t, uint8_t code) {
            ++asked;
            EXPECT_EQ(code, pc::CriticalWriteProtect);
            return uint8_t(pc::CriticalFail);
        });
        WriteHost("A.TXT", "data");
        fm::CopyFile("T:\\A.TXT", "U:\\A.TXT", nullptr);
        EXPECT_TRUE(tk::DosFailed());
        // Fail is final: the copy may not come back to the handler for the same target.
        EXPECT_EQ(asked, 1);
        EXPECT_TRUE(fs::is_empty(other.Dir()));
        if (read_only)
            other.Mount()->SetReadOnly(false);
    }

    TEST_F(FileOperations, ShowProgressDrawsPercentageAndBar)
    {
        // Percent is the five characters as drawn, with the number right-aligned before the sign
        // and a blank after it.
        struct Case {
            int64_t Total, Done;
            const char* Percent;
            int Full; // cells of DBh in FFh
            bool Half; // a DDh after them
        };
        // The bar has 16 cells of two steps each, 32 in all. 500 of 1000 is 16 steps, so 8 full
        // cells and no half. 3 of 32 is 3 steps, so one full cell and a half, and 9.375 % is cut
        // to 9. A negative amount counts as nothing done, and a total of 0 must not be divided by.
        const Case cases[] = {
            { 0, 0, "  0% ", 0, false }, // an empty file: 0 % and an empty bar
            { 1000, 500, " 50% ", 8, false },
            { 1000, 1000, "100% ", 16, false },
            { 32, 1, "  3% ", 0, true }, // one step of 32 is half a cell
            { 32, 3, "  9% ", 1, true },
            { 1000, -5, "  0% ", 0, false },
        };
        tk::DialogForm* form = tk::OpenDialog(12, 9, 54, 7, 0x77, 0x70, 0x9F, "Test");
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(c.Done) + " of " + std::to_string(c.Total));
            // Column 2 and row 3 count from the dialog's corner at (12, 9), which puts the
            // percentage at screen column 14, row 12, and the bar right after its five characters
            // at column 19.
            fm::ShowProgress(form, 2, 3, 20, c.Total, c.Done);
            // RowText takes the row first and then the column, while AttributeAt and CharAt below
            // take the column first.
            EXPECT_EQ(pc::headless::RowText(12, 14, 5), c.Percent);
            EXPECT_EQ(pc::headless::AttributeAt(14, 12), 0x70) << "the dialog's text colour";
            for (int cell = 0; cell < 16; ++cell) {
                const int x = 19 + cell;
                const bool half = c.Half && cell == c.Full;
                // Empty cells hold the same full block as filled ones. Only the attribute tells
                // them apart, 11h against FFh, so the character alone would prove nothing.
                EXPECT_EQ(pc::headless::CharAt(x, 12), half ? '\xDD' : '\xDB') << cell;
                EXPECT_EQ(pc::headless::AttributeAt(x, 12), cell < c.Full || half ? 0xFF : 0x11)
                    << cell;
            }
        }
        tk::CloseDialog(form);
    }

    // --- the question loop ---

    class CopyQuestions : public FileOperations {
    protected:
        void SetUp() override
        {
            // The base comes first, since it prepares the drive the files are then written to.
            FileOperations::SetUp();
            for (const char* name : { "A.TXT", "B.TXT", "C.TXT", "D.TXT" })
                WriteHost(std::string("SRC/") + name, std::string("new ") + name);
            MakeDir("ZIEL");
        }
        // The selector is either fm::TaggedSelector, for the tagged files of panel 0, or the index
        // of a single entry. The target is ZIEL in every run.
        void Run(int selector, std::string_view kind_title = "Datei(en) kopieren")
        {
            fm::RunFileOperation(0, selector, kind_title, "kopiert", "T:\\ZIEL", fm::OpCopy);
        }
        // Goes by contents and not by names: SetUp starts each source with "new ", so a target
        // still holding "old" does not count as copied.
        std::set<std::string> Copied() const
        {
            std::set<std::string> names;
            // rfind with position 0 looks only at the start of the string, so this asks whether
            // the contents begin with "new ".
            for (const auto& e : fs::directory_iterator(Host("ZIEL")))
                if (ReadFile(e.path().string()).rfind("new ", 0) == 0)
                    names.insert(e.path().filename().string());
            return names;
        }
    };

    TEST_F(CopyQuestions, EveryAnswerOfTheQuestion)
    {
        struct Case {
            const char* What;
            std::vector<uint16_t> Keys;
            std::set<std::string> Copied;
        };
        // The keys answer for the files in the order A to D. In the first case J copies A, N
        // passes over B, and E at C takes C and D without asking again. An answer that ends the
        // run leaves the files before it copied.
        const Case cases[] = {
            { "Ja, Nein, Alle", { Key('J'), Key('N'), Key('E') }, { "A.TXT", "C.TXT", "D.TXT" } },
            { "Alle at once", { Key('E') }, { "A.TXT", "B.TXT", "C.TXT", "D.TXT" } },
            { "Enter is Alle for tagged files", { Enter }, { "A.TXT", "B.TXT", "C.TXT", "D.TXT" } },
            { "Abbruch", { Key('A') }, {} },
            { "Esc after the first", { Key('J'), Esc }, { "A.TXT" } },
            { "Nein, Ja, then Abbruch", { Key('N'), Key('J'), Key('A') }, { "B.TXT" } },
            { "Tab moves the focus and answers nothing",
                { Tab, Key('N'), Key('N'), Key('N'), Key('J') }, { "D.TXT" } },
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.What);
            fs::remove_all(Host("ZIEL"));
            MakeDir("ZIEL");
            Show(0, "T:\\SRC", { "A.TXT", "B.TXT", "C.TXT", "D.TXT" });
            PushKeys(c.Keys);
            Run(fm::TaggedSelector);
            // No key may be left over. This also proves the number of questions: had Alle still
            // asked for every file, or Abbruch gone on, the script would not come out even.
            EXPECT_TRUE(pc::headless::ScriptDone());
            EXPECT_EQ(Copied(), c.Copied);
            // Ending the run by hand is a choice of the user and must not leave an error behind.
            EXPECT_FALSE(tk::DosFailed());
        }
    }

    TEST_F(CopyQuestions, EscInAllModeStopsBeforeTheNextFile)
    {
        // After Alle no question reads the keyboard any more, so the run itself has to look for an
        // Esc between the files.
        Show(0, "T:\\SRC", { "A.TXT", "B.TXT", "C.TXT", "D.TXT" });
        PushKeys({ Key('E') });
        // Alle answers for A; Esc comes while B is copied, and the look before C finds it.
        pc::FileCopies().Fault = TypeAt(pc::HostStep::OpenSource, 2, Esc);
        Run(fm::TaggedSelector);
        EXPECT_TRUE(pc::headless::ScriptDone());
        EXPECT_EQ(Copied(), (std::set<std::string> { "A.TXT", "B.TXT" }));
    }

    TEST_F(CopyQuestions, ASingleFileAsksJaOrNein)
    {
        // Nein ends the run for a single entry; "All~e" is not offered.
        fm::Panel& p = Show(0, "T:\\SRC", {}, "B.TXT");
        // E has no meaning in this form of the question and is passed over, which leaves it open
        // for the N that follows.
        PushKeys({ Key('E'), Key('N') });
        Run(p.Cursor);
        EXPECT_EQ(Copied(), std::set<std::string> {});
        PushKeys({ Enter }); // Ja is the default
        Run(p.Cursor);
        EXPECT_EQ(Copied(), std::set<std::string> { "B.TXT" });
    }

    TEST_F(CopyQuestions, TheOverwriteQuestion)
    {
        // With "old" in every target, each file the run reaches raises the question, and Copied
        // can tell the replaced ones from the kept ones.
        for (const char* name : { "A.TXT", "B.TXT", "C.TXT", "D.TXT" })
            WriteHost(std::string("ZIEL/") + name, "old");
        Show(0, "T:\\SRC", { "A.TXT", "B.TXT", "C.TXT", "D.TXT" });
        // Alle for the run; then Esc (which does nothing here), Ja, Nein, and "Immer
        // überschreiben", after which D is replaced without a question.
        PushKeys({ Key('E'), Esc, Key('J'), Key('N'), Key('I') });
        Run(fm::TaggedSelector);
        EXPECT_TRUE(pc::headless::ScriptDone());
        EXPECT_EQ(Copied(), (std::set<std::string> { "A.TXT", "C.TXT", "D.TXT" }));
        EXPECT_EQ(ReadHost("ZIEL/B.TXT"), "old");
    }

    TEST_F(CopyQuestions, TheOverwriteQuestionShowsSizesAndDates)
    {
        // 5 July 1995, 14:03: the date and time as DOS packs them.
        const uint16_t date = (15 << 9) | (7 << 5) | 5, time = (14 << 11) | (3 << 5) | 3;
        // Six digits fill the size column, while the 9 bytes of "new A.TXT" show the padding of a
        // short number.
        WriteHost("ZIEL/A.TXT", std::string(123456, 'o'));
        SetMtime("ZIEL/A.TXT", pc::UnixTimeOf(date, time));
        // Packed as DOS does it, with the year counted from 1980: 20, 12 and 24 give 24 December
        // 2000, and 23 in the top five bits of the time gives 23:00. The dialog shows this year as
        // 00.
        SetMtime("SRC/A.TXT", pc::UnixTimeOf((20 << 9) | (12 << 5) | 24, 23 << 11));
        fm::Panel& p = Show(0, "T:\\SRC", {}, "A.TXT");
        EnablePictures();
        // J answers the copy question. The picture is queued between the two keys, so it is taken
        // while the overwrite question waits, and N then keeps the old file.
        pc::headless::PushKey(Key('J'));
        PushPicture();
        pc::headless::PushKey(Key('N'));
        Run(p.Cursor);
        ASSERT_EQ(Pictures().size(), 1u);
        const toolkit_test::Picture& shot = Pictures()[0];
        // The dialog's corner is at (11, 8): its row 2 is screen row 10, its column 2 is 13.
        EXPECT_EQ(shot.Text(13, 10, 10), "ACHTUNG !!");
        EXPECT_EQ(shot.Text(13, 11, 42), "Überschreibe   123456 Bytes 05.07.95 14:03"_cp437);
        EXPECT_EQ(shot.Text(13, 12, 42), "         mit        9 Bytes 24.12.00 23:00");
        EXPECT_EQ(ReadHost("ZIEL/A.TXT"), std::string(123456, 'o'));
    }

    TEST_F(CopyQuestions, EscStopsALargeCopyWithinABlock)
    {
        // Small blocks give a copy of 64 steps, which leaves plenty to stop after the second.
        pc::FileCopies().BlockBytes = 4096;
        const std::string big = RandomBytes(64 * 4096);
        WriteHost("SRC/BIG.BIN", big);
        WriteHost("ZIEL/BIG.BIN", "old");
        fm::Panel& p = Show(0, "T:\\SRC", {}, "BIG.BIN");
        // Ja, Ja to the overwrite question; the Esc comes in the second block and is looked
        // for after every block, however little time has passed.
        int blocks = 0;
        // TypeAt makes a fault function of its own. There is room for one only, so the lambda
        // below counts the transfers and passes every step on.
        const auto type = TypeAt(pc::HostStep::Transfer, 2, Esc);
        pc::FileCopies().Fault = [&](pc::HostStep step) {
            blocks += step == pc::HostStep::Transfer ? 1 : 0;
            return type(step);
        };
        PushKeys({ Key('J'), Key('J') });
        Run(p.Cursor);
        pc::FileCopies().Fault = nullptr;
        EXPECT_TRUE(pc::headless::ScriptDone());
        EXPECT_TRUE(fm::FileOperations().CancelRequested);
        EXPECT_EQ(blocks, 2) << "the Esc is seen after the block it came in";
        EXPECT_FALSE(tk::DosFailed()) << "a cancel is no error";
        // A cancel is held to the same rule as a failure: the old target stays whole and nothing
        // is left beside it.
        EXPECT_EQ(ReadHost("ZIEL/BIG.BIN"), "old");
        EXPECT_EQ(Leftovers("ZIEL"), std::vector<std::string> {});
        EXPECT_TRUE(ReadHost("SRC/BIG.BIN") == big);
    }

    TEST_F(CopyQuestions, AFailureShowsTheFileAndEndsTheRun)
    {
        WriteHost("ZIEL/B.TXT", "protected");
        ::chmod(Host("ZIEL/B.TXT").c_str(), 0444);
        Show(0, "T:\\SRC", { "A.TXT", "B.TXT", "C.TXT" });
        EnablePictures();
        // A.TXT and C.TXT do not exist in ZIEL, so only B raises the overwrite question. The Ja
        // does not help against the write protection, and the copy of B is refused all the same.
        PushKeys({ Key('E'), Key('J') }); // Alle; Ja to overwriting B
        // Queued before the Enter, so that the error box is still on the screen when the picture
        // is taken.
        PushPicture();
        PushKeys({ Enter }); // OK in "DOS-Fehler"
        Run(fm::TaggedSelector);
        EXPECT_TRUE(pc::headless::ScriptDone());
        EXPECT_EQ(Copied(), std::set<std::string> { "A.TXT" }) << "no file after the failure";
        ASSERT_EQ(Pictures().size(), 1u);
        // "DOS-Fehler" at (15, 10): its title, the file and the reason.
        const auto& shot = Pictures()[0];
        // Text takes column, row and length, in this order.
        EXPECT_NE(shot.Text(16, 10, 50).find("DOS-Fehler"), std::string::npos);
        EXPECT_EQ(shot.Text(17, 12, 5), "B.TXT");
        EXPECT_EQ(shot.Text(17, 13, 18), "Zugriff verweigert");
    }

    // --- moves ---

    TEST_F(FileOperations, MovesRenameOrCopyAndNeverReplace)
    {
        OtherFileSystem other;
        const std::string data = RandomBytes(10000);
        struct Case {
            const char* What;
            // The same directory twice: Target as the DOS path given to the operation, TargetHost
            // as the host path the result is checked through.
            std::string Target; // a DOS directory
            std::string TargetHost; // its host directory
            bool Existing;
        };
        const Case cases[] = {
            { "same file system", "T:\\ZIEL", Host("ZIEL"), false },
            { "another file system", "U:", other.Dir(), false },
            { "same file system, existing name", "T:\\ZIEL", Host("ZIEL"), true },
            { "another file system, existing name", "U:", other.Dir(), true },
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.What);
            fs::remove_all(Host("ZIEL"));
            MakeDir("ZIEL");
            // ZIEL is made anew each round but U: lives through all of them, so what the second
            // case moved there has to go before the fourth. Where there is no such file this does
            // nothing.
            fs::remove(other.Host("Moved File.bin"));
            WriteHost("Moved File.bin", data);
            SetMtime("Moved File.bin", SomeTime);
            if (c.Existing)
                WriteFile(c.TargetHost + "/Moved File.bin", "keep me");
            const ino_t inode = Stat("Moved File.bin").st_ino;
            // Asked only now, because the short name exists only once the file does.
            const std::string dos = DosName("Moved File.bin");
            fm::Panel& p = Show(0, "T:", {}, dos);
            // An existing target is no overwrite question for a move: after the Ja it ends in an
            // error box, which the Enter closes.
            PushKeys(c.Existing ? std::vector<uint16_t> { Key('J'), Enter }
                                : std::vector<uint16_t> { Key('J') });
            fm::RunFileOperation(
                0, p.Top + p.Cursor, "1 Datei(en) verschieben", "verschoben", c.Target, fm::OpMove);
            EXPECT_TRUE(pc::headless::ScriptDone());
            const std::string moved = c.TargetHost + "/Moved File.bin";
            if (c.Existing) {
                EXPECT_TRUE(tk::DosFailed());
                EXPECT_EQ(ReadFile(moved), "keep me");
                EXPECT_EQ(ReadHost("Moved File.bin"), data) << "the source stays";
                // The checks below are for a move that went through.
                continue;
            }
            EXPECT_FALSE(tk::DosFailed()) << Pending();
            EXPECT_EQ(ReadFile(moved), data);
            EXPECT_FALSE(HostExists("Moved File.bin"));
            struct stat st { };
            ::stat(moved.c_str(), &st);
            // A move across file systems is a copy and a delete, so the time has to be carried
            // over; a rename keeps it by itself.
            EXPECT_EQ(st.st_mtim.tv_sec, SomeTime);
            // Inode numbers belong to one file system, so comparing them makes sense only for the
            // target on T:.
            if (c.TargetHost == Host("ZIEL")) {
                EXPECT_EQ(st.st_ino, inode) << "a rename";
            }
        }
    }

    TEST_F(FileOperations, AMoveAcrossFileSystemsDeletesOnlyAfterTheCopy)
    {
        OtherFileSystem other;
        WriteHost("A.BIN", RandomBytes(10000));
        pc::FileCopies().BlockBytes = 4096;
        // 10000 bytes are three blocks here, and the second fails. The source may go only after
        // the last one, so it must still be there in full.
        pc::FileCopies().Fault = FaultAt(pc::HostStep::Transfer, ENOSPC, 2);
        tk::DialogForm* form = tk::OpenDialog(12, 9, 54, 7, 0x77, 0x70, 0x9F, "Test");
        fm::MoveFile("T:\\A.BIN", "U:\\A.BIN", form, false);
        tk::CloseDialog(form);
        EXPECT_TRUE(tk::DosFailed());
        EXPECT_EQ(ReadHost("A.BIN").size(), 10000u);
        EXPECT_TRUE(fs::is_empty(other.Dir()));
    }

    // --- trees ---

    class Trees : public FileOperations {
    protected:
        // A tree with what a tree can hold: files at two depths, an empty directory, a hidden
        // and a read-only file, a long host name, links to a file and to a directory outside,
        // and a FIFO.
        void MakeTree()
        {
            WriteHost("SRC/A.TXT", "a");
            WriteHost("SRC/.hidden", "h");
            WriteHost("SRC/RO.TXT", "ro");
            ::chmod(Host("SRC/RO.TXT").c_str(), 0444);
            WriteHost("SRC/Long Host Name.txt", "long");
            WriteHost("SRC/SUB/INNER.TXT", "inner");
            WriteHost("SRC/SUB/DEEPER/X.BIN", RandomBytes(9000));
            MakeDir("SRC/EMPTY");
            // Beside SRC and not within it. A copy that followed the link would bring SECRET.TXT
            // along, and a move or delete that did would take it away from here.
            WriteHost("OUTSIDE/SECRET.TXT", "outside");
            ::symlink("../OUTSIDE", Host("SRC/OUTLINK").c_str());
            ::symlink("A.TXT", Host("SRC/FILELINK").c_str());
            ::mkfifo(Host("SRC/FIFO").c_str(), 0644);
            // The links and the FIFO were made by plain host calls after the last file was
            // written.
            pc::InvalidateDirectory(Host("SRC"));
        }
        // What a copy of SRC must look like: the listing of the source without the FIFO, which a
        // copy passes by. Take it before a move, while SRC is still there.
        std::vector<std::string> Expected() const
        {
            std::vector<std::string> tree = TreeOf("SRC");
            std::erase(tree, "FIFO (special)");
            return tree;
        }
        // Runs the operation between opening and closing the progress window, as every tree run in
        // these tests does.
        void Tree(
            std::string_view source, std::string_view target, fm::TreeMode mode, int operation)
        {
            fm::OpenProgressWindow("Verzeichnis kopieren");
            fm::CopyTree(source, target, mode, operation);
            fm::CloseProgressWindow();
        }
    };

    TEST_F(Trees, CopiesEverythingButSpecialFilesAndNeverFollowsLinks)
    {
        MakeTree();
        MakeDir("ZIEL");
        const std::vector<std::string> expected = Expected();
        Tree("T:\\SRC", "T:\\ZIEL", fm::TreeCreateNamed, fm::TreeCopy);
        EXPECT_FALSE(tk::DosFailed()) << Pending();
        EXPECT_EQ(TreeOf("ZIEL/SRC"), expected);
        EXPECT_TRUE(S_ISLNK(Stat("ZIEL/SRC/OUTLINK").st_mode));
        // Read-only is cleared in a tree just as it is for a single file.
        EXPECT_EQ(Stat("ZIEL/SRC/RO.TXT").st_mode & 0777, 0644u);
        EXPECT_EQ(fm::FileOperations().SkippedSpecial, "T:\\SRC\\FIFO");
        // One more than the copy has, since the FIFO must still be in the source.
        EXPECT_EQ(TreeOf("SRC").size(), expected.size() + 1) << "the source is as it was";

        // Into the target itself: the contents, no directory of the source's name.
        fs::remove_all(Host("ZIEL"));
        MakeDir("ZIEL");
        Tree("T:\\SRC", "T:\\ZIEL\\", fm::TreeIntoTarget, fm::TreeCopy);
        EXPECT_FALSE(tk::DosFailed());
        EXPECT_EQ(TreeOf("ZIEL"), expected);
    }

    TEST_F(Trees, TreesDeeperThanADosPathCanNameAreCopiedMovedAndDeleted)
    {
        // 20 levels of DIRECTRY below T:\DEEP: 190 characters, more than a DOS path holds.
        std::string deep = "DEEP";
        // DIRECTRY has eight letters, the longest a DOS name can be before the dot.
        for (int i = 0; i < 20; ++i)
            deep += "/DIRECTRY";
        WriteHost(deep + "/FAR.TXT", "far");
        WriteHost("DEEP/NEAR.TXT", "near");
        MakeDir("ZIEL");
        const std::vector<std::string> tree = TreeOf("DEEP");
        Tree("T:\\DEEP", "T:\\ZIEL", fm::TreeCreateNamed, fm::TreeCopy);
        EXPECT_FALSE(tk::DosFailed()) << Pending();
        EXPECT_EQ(TreeOf("ZIEL/DEEP"), tree);

        // Across file systems a move copies level by level and removes what it moved.
        OtherFileSystem other;
        // The source is the copy just made, not T:\DEEP, which is still needed for the delete
        // below.
        Tree("T:\\ZIEL\\DEEP", "U:", fm::TreeCreateNamed, fm::TreeMove);
        EXPECT_FALSE(tk::DosFailed()) << Pending();
        EXPECT_FALSE(HostExists("ZIEL/DEEP"));
        EXPECT_EQ(ReadFile(other.Host(deep + "/FAR.TXT")), "far");

        fm::OpenProgressWindow("Verzeichnis löschen"_cp437);
        fm::DeleteTree("T:\\DEEP");
        fm::CloseProgressWindow();
        EXPECT_FALSE(tk::DosFailed()) << Pending();
        EXPECT_FALSE(HostExists("DEEP"));
    }

    TEST_F(Trees, SpecialFilesArePassedByAndCounted)
    {
        // A FIFO and a socket in SRC, another FIFO in SRC/SUB: never opened, the first one
        // named, all of them counted; a move leaves them where they are, in directories it
        // could not empty, and moves the rest.
        WriteHost("SRC/A.TXT", "a");
        WriteHost("SRC/SUB/B.TXT", "b");
        ASSERT_EQ(::mkfifo(Host("SRC/P1").c_str(), 0644), 0);
        ASSERT_EQ(::mkfifo(Host("SRC/SUB/P2").c_str(), 0644), 0);
        // Binding the socket is what creates its file in SRC. The descriptor stays open until the
        // end of the test.
        const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
        // Cleared as a whole, which also supplies the zero that has to end the path copied in
        // below.
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const std::string sock_path = Host("SRC/SOCK");
        // sun_path is a short array of fixed size. Strictly less leaves room for the closing zero.
        ASSERT_LT(sock_path.size(), sizeof address.sun_path);
        std::copy(sock_path.begin(), sock_path.end(), address.sun_path);
        ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        pc::InvalidateDirectory(Host("SRC"));
        MakeDir("ZIEL");
        Tree("T:\\SRC", "T:\\ZIEL", fm::TreeCreateNamed, fm::TreeCopy);
        EXPECT_FALSE(tk::DosFailed()) << Pending();
        EXPECT_EQ(TreeOf("ZIEL/SRC"),
            (std::vector<std::string> { "A.TXT = a", "SUB/", "SUB/B.TXT = b" }));
        EXPECT_EQ(fm::FileOperations().SkippedSpecial, "T:\\SRC\\P1");
        // P1, SOCK and SUB\P2: the count goes through the whole tree, while the name kept is only
        // that of the first.
        EXPECT_EQ(fm::FileOperations().SkippedSpecials, 3);

        OtherFileSystem other;
        Tree("T:\\SRC", "U:", fm::TreeCreateNamed, fm::TreeMove);
        EXPECT_FALSE(tk::DosFailed()) << Pending();
        // Again 3 and not 6, so each run starts its count afresh.
        EXPECT_EQ(fm::FileOperations().SkippedSpecials, 3);
        EXPECT_EQ(ReadFile(other.Host("SRC/A.TXT")), "a");
        EXPECT_EQ(ReadFile(other.Host("SRC/SUB/B.TXT")), "b");
        // A.TXT and B.TXT have gone. SUB remains only because P2 keeps it from being empty, and
        // that is no error.
        EXPECT_EQ(TreeOf("SRC"),
            (std::vector<std::string> {
                "P1 (special)", "SOCK (special)", "SUB/", "SUB/P2 (special)" }));
        ::close(sock);
    }

    TEST_F(Trees, AnExistingSubdirectoryStopsTheCopy)
    {
        MakeTree();
        // TreeCreateNamed has to make ZIEL\SRC itself. When it is already there the copy stops,
        // and does not mix the two trees.
        MakeDir("ZIEL/SRC");
        Tree("T:\\SRC", "T:\\ZIEL", fm::TreeCreateNamed, fm::TreeCopy);
        EXPECT_TRUE(tk::DosFailed());
        EXPECT_TRUE(fs::is_empty(Host("ZIEL/SRC")));
    }

    TEST_F(Trees, NeverIntoItself)
    {
        MakeTree();
        // The source itself, a child and a grandchild. Copying into any of them would let the tree
        // grow while it is being read.
        for (std::string target : { "T:\\SRC", "T:\\SRC\\SUB", "T:\\SRC\\SUB\\DEEPER" }) {
            SCOPED_TRACE(target);
            const std::vector<std::string> before = TreeOf("SRC");
            PushKeys({ Enter }); // the message
            Tree("T:\\SRC", target, fm::TreeCreateNamed, fm::TreeCopy);
            EXPECT_TRUE(pc::headless::ScriptDone()) << "the refusal was shown";
            // The refusal is a message and not a DOS error, so only the used-up Enter above shows
            // that it came.
            EXPECT_FALSE(tk::DosFailed());
            EXPECT_EQ(TreeOf("SRC"), before);
            PushKeys({ Enter });
            Tree("T:\\SRC", target, fm::TreeCreateNamed, fm::TreeMove);
            EXPECT_EQ(TreeOf("SRC"), before);
        }
        // Reached through a link to the source, too.
        ::symlink("SRC", Host("ALIAS").c_str());
        pc::InvalidateDirectory(m_dir);
        PushKeys({ Enter });
        // The text T:\ALIAS\SUB does not begin with T:\SRC, so the check has to see which
        // directories the paths lead to. With TreeIntoTarget a missed case would put A.TXT
        // straight into SUB.
        Tree("T:\\SRC", "T:\\ALIAS\\SUB", fm::TreeIntoTarget, fm::TreeCopy);
        EXPECT_TRUE(pc::headless::ScriptDone());
        EXPECT_FALSE(HostExists("SRC/SUB/A.TXT"));
    }

    TEST_F(Trees, MovesRenameOnOneFileSystemAndCopyAcross)
    {
        MakeTree();
        MakeDir("ZIEL");
        const std::vector<std::string> expected = Expected();
        // A directory that keeps its inode was renamed as a whole and not copied entry by entry.
        const ino_t inode = Stat("SRC").st_ino;
        Tree("T:\\SRC", "T:\\ZIEL", fm::TreeCreateNamed, fm::TreeMove);
        EXPECT_FALSE(tk::DosFailed());
        EXPECT_FALSE(HostExists("SRC"));
        EXPECT_EQ(Stat("ZIEL/SRC").st_ino, inode) << "one rename, FIFO and all";
        // The rename takes the FIFO along, so there is one entry more than in the expected copy.
        EXPECT_EQ(TreeOf("ZIEL/SRC").size(), expected.size() + 1);

        // Across file systems without the FIFO: a copy, and the source goes.
        fs::remove(Host("ZIEL/SRC/FIFO"));
        OtherFileSystem other;
        // The FIFO was removed directly on the host, so a kept listing would still name it.
        pc::InvalidateDirectory(Host("ZIEL/SRC"));
        Tree("T:\\ZIEL\\SRC", "U:", fm::TreeCreateNamed, fm::TreeMove);
        EXPECT_FALSE(tk::DosFailed()) << Pending();
        EXPECT_FALSE(HostExists("ZIEL/SRC"));
        std::vector<std::string> moved;
        // This iterator does not go into linked directories unless told to, so OUTLINK counts as
        // one entry, as it does in the expected list.
        for (auto it = fs::recursive_directory_iterator(other.Host("SRC"));
             it != fs::recursive_directory_iterator(); ++it)
            moved.push_back(it->path().string());
        EXPECT_EQ(moved.size(), expected.size());
        EXPECT_EQ(ReadFile(other.Host("SRC/SUB/INNER.TXT")), "inner");
        // The text of the link is carried over as it is and not adapted to the new place.
        EXPECT_EQ(fs::read_symlink(other.Host("SRC/OUTLINK")), "../OUTSIDE");
        EXPECT_EQ(ReadHost("OUTSIDE/SECRET.TXT"), "outside");
    }

    TEST_F(Trees, AMoveOntoAnExistingNameChangesNothing)
    {
        MakeTree();
        // An empty directory is the hard case: the host's rename would put the source in its place
        // without any error, so the refusal cannot be left to it.
        MakeDir("ZIEL/SRC");
        const std::vector<std::string> before = TreeOf("SRC");
        Tree("T:\\SRC", "T:\\ZIEL", fm::TreeCreateNamed, fm::TreeMove);
        EXPECT_TRUE(tk::DosFailed());
        EXPECT_EQ(TreeOf("SRC"), before);
        EXPECT_TRUE(fs::is_empty(Host("ZIEL/SRC")));
    }

    TEST_F(Trees, CancelStopsInTheMiddleOfAFile)
    {
        pc::FileCopies().BlockBytes = 4096;
        WriteHost("SRC/A.BIN", RandomBytes(16 * 4096));
        WriteHost("SRC/B.TXT", "b");
        MakeDir("ZIEL");
        // The Esc comes in A's second block.
        pc::FileCopies().Fault = TypeAt(pc::HostStep::Transfer, 2, Esc);
        // The directory ZIEL\SRC is made before the first file and stays after the cancel. Only
        // the unfinished file is taken away again.
        Tree("T:\\SRC", "T:\\ZIEL", fm::TreeCreateNamed, fm::TreeCopy);
        EXPECT_TRUE(pc::headless::ScriptDone());
        EXPECT_TRUE(fm::FileOperations().CancelRequested);
        EXPECT_FALSE(tk::DosFailed());
        EXPECT_TRUE(fs::is_empty(Host("ZIEL/SRC"))) << "no part of A, and B not reached";
    }

    TEST_F(Trees, CancelBetweenFilesKeepsWhatWasCopied)
    {
        WriteHost("SRC/A.TXT", "a");
        WriteHost("SRC/B.TXT", "b");
        WriteHost("SRC/C.TXT", "c");
        MakeDir("ZIEL");
        // The Esc comes while A is copied: A is completed, B not begun.
        pc::FileCopies().Fault = TypeAt(pc::HostStep::OpenSource, 1, Esc);
        Tree("T:\\SRC", "T:\\ZIEL", fm::TreeCreateNamed, fm::TreeCopy);
        EXPECT_TRUE(fm::FileOperations().CancelRequested);
        // Unlike an Esc within a large file, one that comes as A is opened lets this small file
        // finish. What was completed before the stop is kept.
        EXPECT_EQ(TreeOf("ZIEL/SRC"), std::vector<std::string> { "A.TXT = a" });
    }

    TEST_F(Trees, TheCancelButtonByMouse)
    {
        WriteHost("SRC/A.TXT", "a");
        WriteHost("SRC/B.TXT", "b");
        MakeDir("ZIEL");
        // The button sits right-aligned in row 2 of the window at (7, 11): columns 62-72.
        // Press and release come in one read.
        pc::headless::PushMouse(toolkit_test::Press(66, 13));
        pc::headless::PushMouse(toolkit_test::Release(66, 13));
        // The window must be open before the polling starts, since the click is matched against
        // the button's place in it.
        fm::OpenProgressWindow("Verzeichnis kopieren");
        bool cancelled = false;
        // Ten looks at most, so a click that is not recognised fails the test and does not hang
        // it.
        for (int i = 0; i < 10 && !cancelled; ++i)
            cancelled = fm::PollCancel();
        fm::CloseProgressWindow();
        EXPECT_TRUE(cancelled);
    }

    TEST_F(Trees, TheDirectoryDialog)
    {
        struct Case {
            const char* What;
            std::vector<uint16_t> Keys;
            // Empty where the dialog was left without a target.
            std::string Target;
            fm::TreeMode Mode;
        };
        // Letters go into the line while it has the focus, so Tab comes before any button letter.
        // The first typed character replaces the preset, which is why the third case gives t:\x
        // alone. There V switches to the mode without a directory of its own.
        const Case cases[] = {
            { "OK keeps the preset", { Tab, Key('K') }, "T:\\ZIEL", fm::TreeCreateNamed },
            { "Enter in the line is OK", { Enter }, "T:\\ZIEL", fm::TreeCreateNamed },
            { "typed, without a directory of its own",
                { Key('t'), Key(':'), Key('\\'), Key('x'), Tab, Key('V'), Key('K') }, "t:\\x",
                fm::TreeIntoTarget },
            { "Abbruch", { Tab, Key('A') }, "", fm::TreeCreateNamed },
            { "Esc", { Esc }, "", fm::TreeCreateNamed },
        };
        // The other panel's directory is what the dialog offers as its preset.
        Show(1, "T:\\ZIEL");
        for (const Case& c : cases) {
            SCOPED_TRACE(c.What);
            PushKeys(c.Keys);
            // Goes in as the preset and comes out as the choice, so it has to start afresh for
            // every case.
            fm::TreeMode mode = fm::TreeCreateNamed;
            EXPECT_EQ(fm::AskTreeTarget("T:\\SRC", fm::TreeCopy, mode).Str(), c.Target);
            EXPECT_EQ(mode, c.Mode);
            EXPECT_TRUE(pc::headless::ScriptDone());
        }
    }

    // --- the commands of the panel loop ---

    TEST_F(CopyQuestions, F3CopiesToTheTypedDirectoryAndKeepsTheTags)
    {
        fm::Panel& left = Show(0, "T:\\SRC", { "A.TXT", "C.TXT" });
        Show(1, "T:\\ZIEL");
        // The command works on the active panel. Without this, showing panel 1 last could decide
        // which side is the source.
        fm::Panels().ActivePanel = 0;
        // The target dialog preset with the other panel's directory: Enter ends the line,
        // Enter again is OK. Then Alle.
        PushKeys({ Enter, Enter, Key('E') });
        EXPECT_FALSE(fm::CopyCommand()) << "the panel is not read again";
        EXPECT_TRUE(pc::headless::ScriptDone());
        EXPECT_EQ(Copied(), (std::set<std::string> { "A.TXT", "C.TXT" }));
        // A copy leaves the source files in place, and their tags with them.
        EXPECT_EQ(left.TaggedCount, 2);
        const fm::Panel& right = fm::Panels().Panels[1];
        EXPECT_EQ(right.Last, 1) << "the other panel was read again";

        // A target equal to the panel's own directory does nothing.
        PushKeys({ Key('t'), Key(':'), Key('\\'), Key('s'), Key('r'), Key('c'), Enter, Enter });
        // The directory was typed in small letters and still counts as the same one. The script
        // ends with the dialog, so no copy question came up.
        EXPECT_FALSE(fm::CopyCommand());
        EXPECT_TRUE(pc::headless::ScriptDone());
    }

    TEST_F(FileOperations, TaggedRunsListEachDirectoryOnce)
    {
        // However many tagged files a run copies, moves or deletes, it lists the directories
        // it works in a fixed number of times, never once per file.
        struct Case {
            // Arrive and Stay together describe the outcome: a copy has both, a move only the
            // first and a delete neither.
            const char* What;
            fm::OperationKind Kind;
            bool Arrive; // the files end up in ZIEL
            bool Stay; // and are still in SRC
        };
        const Case cases[] = {
            { "copy", fm::OpCopy, true, true },
            { "move", fm::OpMove, true, false },
            { "delete", fm::OpDelete, false, false },
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.What);
            std::vector<uint64_t> listings;
            // Only the number of files differs between the two runs. A listing per file would show
            // as a difference of 55 or more.
            for (int count : { 5, 60 }) {
                fs::remove_all(Host("SRC"));
                fs::remove_all(Host("ZIEL"));
                MakeDir("ZIEL");
                std::vector<std::string> names;
                for (int i = 0; i < count; ++i) {
                    names.push_back("F" + std::to_string(i) + ".TXT");
                    WriteHost("SRC/" + names.back(), "x");
                }
                Show(0, "T:\\SRC", names);
                // One key for the whole run, whatever the count, so the questions do not differ
                // between the two runs either.
                PushKeys({ Key('E') }); // Alle
                // Both counters only matter as a difference, and they are added because a
                // directory can be read in two ways: to find DOS names and by the file operations
                // themselves.
                const uint64_t before = pc::DosNames().Scans + pc::FileCopies().Listings;
                fm::RunFileOperation(0, fm::TaggedSelector, "Datei(en)", "bearbeitet",
                    c.Kind == fm::OpDelete ? "" : "T:\\ZIEL", c.Kind);
                listings.push_back(pc::DosNames().Scans + pc::FileCopies().Listings - before);
                EXPECT_TRUE(pc::headless::ScriptDone());
                EXPECT_FALSE(tk::DosFailed()) << Pending();
                for (const std::string& name : names) {
                    EXPECT_EQ(HostExists("ZIEL/" + name), c.Arrive) << name;
                    EXPECT_EQ(HostExists("SRC/" + name), c.Stay) << name;
                }
            }
            // The fixed number itself is left open: what counts is that 60 files need no more
            // listings than 5.
            EXPECT_EQ(listings[0], listings[1]) << "listings for 5 and for 60 files";
        }
    }

    TEST_F(CopyQuestions, AltMDoesNothingWithinOneDirectory)
    {
        Show(0, "T:\\SRC", { "A.TXT" });
        Show(1, "T:\\SRC");
        // No key is scripted here, so the command has to return before it asks for a target.
        EXPECT_FALSE(fm::MoveCommand());
        EXPECT_TRUE(HostExists("SRC/A.TXT"));
    }

} // namespace
} // namespace file_ops_test
