// Walks by directory handles over real host trees: the order the visitor sees, links never
// followed, special files never opened, kernel file systems not entered while other mounts
// are, directories vanishing mid-walk, and the same walk with and without read-ahead.
#include "platform/dos/dir_walk.h"
#include "temp_drive.h"
#include "temp_mount.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace walk_test {

namespace fs = std::filesystem;

// Runs WalkTree over a host directory mapped to T: and records what the visitor sees. The walk
// settings in pc::DirWalks() are shared by the whole process, so they are reset before and after
// each test. That matters most for the BeforeListing hook, which refers to the fixture and must
// not outlive it.
class DirWalk : public TempDrive {
protected:
    void SetUp() override
    {
        TempDrive::SetUp();
        pc::ResetDirWalks();
    }
    void TearDown() override
    {
        pc::ResetDirWalks();
        TempDrive::TearDown();
    }
    void Make(const std::string& dir) const { fs::create_directories(Host(dir)); }

    // Every entry as "DOS path\DOS name" (a "/" after a directory entered), in order.
    std::vector<std::string> Walk(const std::string& from, pc::WalkCounts* counts = nullptr) const
    {
        std::vector<std::string> seen;
        pc::WalkVisitor visitor;
        visitor.Entry = [&](const pc::WalkDirectory& dir, const pc::WalkEntry& e) {
            // The visitor decides on descending: only a real directory gets Enter. Links and
            // special files arrive with another kind and get Next, so they are listed but not gone
            // into.
            const bool enter = e.Kind == pc::WalkKind::Directory;
            // The "|" keeps the directory and the name apart in the result: F.TXT in T:\A\B reads
            // "T:\A\B|F.TXT".
            seen.push_back(dir.DosPath + "|" + e.DosName + (enter ? "/" : ""));
            return enter ? pc::WalkStep::Enter : pc::WalkStep::Next;
        };
        // EXPECT, not ASSERT, because an ASSERT cannot be used in a function that returns a value.
        EXPECT_EQ(pc::WalkTree(from, visitor, counts), pc::DosOk);
        return seen;
    }
};

TEST_F(DirWalk, DepthFirstInHostOrderWithoutFollowingLinksOrOpeningSpecialFiles)
{
    Make("A/B");
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // walk.
    std::ofstream(Host("A/B/F.TXT")) << "x";
    std::ofstream(Host("Z.TXT")) << "z";
    fs::create_directory_symlink(Host("A"), Host("LOOP"));
    ::mkfifo(Host("A/FIFO").c_str(), 0644); // opening it would block the walk
    pc::WalkCounts counts;
    EXPECT_EQ(Walk("T:\\", &counts),
        (std::vector<std::string> {
            "T:\\|A/", "T:\\A|B/", "T:\\A\\B|F.TXT", "T:\\A|FIFO", "T:\\|LOOP", "T:\\|Z.TXT" }));
    // The start counts too: T:\, A and A\B. LOOP is a link and does not count.
    EXPECT_EQ(counts.Directories, 3u);
    EXPECT_EQ(counts.Skipped, 0u);
}

TEST_F(DirWalk, ReadAheadGivesTheSameWalk)
{
    for (int i = 0; i < 30; ++i) {
        for (int j = 0; j < 5; ++j) {
            const std::string dir = "D" + std::to_string(i) + "/S" + std::to_string(j);
            Make(dir);
            std::ofstream(Host(dir + "/F")) << "";
        }
    }
    // The walk without helper threads sets the expected order; six threads reading ahead at once
    // must not change it.
    pc::DirWalks().ReadAheadThreads = 0;
    const auto alone = Walk("T:\\");
    pc::DirWalks().ReadAheadThreads = 6;
    pc::DirWalks().ReadAheadAtOnce = true;
    EXPECT_EQ(Walk("T:\\"), alone);
    // 30 directories D, 150 directories S and 150 files F make 330 entries, so the comparison
    // above cannot pass on two empty walks.
    EXPECT_EQ(alone.size(), 30u + 30u * 5u * 2u);
}

TEST_F(DirWalk, AVanishedDirectoryIsSkippedAndCounted)
{
    Make("A/GONE/DEEP");
    Make("B");
    pc::DirWalks().ReadAheadThreads = 0;
    // The hook runs after GONE has been reported to the visitor but before it is listed. So
    // "GONE/" is in the result, DEEP is not, and the walk goes on with B.
    pc::DirWalks().BeforeListing = [&](const std::string& host_path) {
        if (host_path == Host("A/GONE"))
            fs::remove_all(host_path);
    };
    pc::WalkCounts counts;
    EXPECT_EQ(
        Walk("T:\\", &counts), (std::vector<std::string> { "T:\\|A/", "T:\\A|GONE/", "T:\\|B/" }));
    EXPECT_EQ(counts.Skipped, 1u);
}

TEST_F(DirWalk, KernelFileSystemsAreNotEnteredOtherMountsAre)
{
    Make("PROC");
    Make("MEM");
    if (::mount("proc", Host("PROC").c_str(), "proc", 0, nullptr) != 0)
        GTEST_SKIP() << "mounting needs root";
    // The tmpfs is optional: if it cannot be mounted, the checks on proc still run and those on
    // MEM are left out.
    auto tmpfs_ok = ::mount("tmpfs", Host("MEM").c_str(), "tmpfs", 0, "size=1m") == 0;
    if (tmpfs_ok)
        std::ofstream(Host("MEM/IN.TXT")) << "x";
    pc::WalkCounts counts;
    const auto seen = Walk("T:\\", &counts);
    // From here to the unmounting only EXPECT is used. A failing ASSERT would return early and
    // leave the mounts in a directory that the fixture clears away.
    EXPECT_EQ(counts.PseudoFileSystems, 1u);
    if (tmpfs_ok) {
        EXPECT_NE(std::find(seen.begin(), seen.end(), "T:\\MEM|IN.TXT"), seen.end());
    }
    // A walk that starts inside one walks it.
    pc::WalkCounts inside;
    pc::WalkVisitor visitor;
    int entries = 0;
    // Answers Next even for directories, so this walk stays on the first level of proc. What is
    // there changes from run to run, hence only a check for more than 0 entries.
    visitor.Entry = [&](const pc::WalkDirectory&, const pc::WalkEntry&) {
        ++entries;
        return pc::WalkStep::Next;
    };
    EXPECT_EQ(pc::WalkTree("T:\\PROC", visitor, &inside), pc::DosOk);
    EXPECT_GT(entries, 0);
    ::umount2(Host("PROC").c_str(), MNT_DETACH);
    if (tmpfs_ok)
        ::umount2(Host("MEM").c_str(), MNT_DETACH);
}

TEST_F(DirWalk, PseudoFileSystemTypes)
{
    // The type is compared as a whole: "devtmpfs" counts as a kernel file system although "tmpfs",
    // which it contains, does not.
    for (const char* type : { "proc", "sysfs", "devtmpfs", "cgroup", "cgroup2", "debugfs" })
        EXPECT_TRUE(pc::IsPseudoFileSystem(type)) << type;
    for (const char* type : { "ext4", "tmpfs", "xfs", "nfs", "fuse.sshfs", "overlay" })
        EXPECT_FALSE(pc::IsPseudoFileSystem(type)) << type;
}

} // namespace walk_test
