#include "platform/dos/dos.h"
#include "platform/dos/dos_names.h"
#include "platform/dos/drive_kinds.h"
#include "platform/dos/drives.h"
#include "temp_mount.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Lines of /proc/self/mountinfo from a Debian 12 machine with a USB stick, a CD, a Samba
// share, an sshfs mount and a tmpfs; one mount point holds a blank ("\040").
const char* const MountInfo = R"(22 28 0:21 / /proc rw,relatime - proc proc rw
28 1 254:0 / / rw,relatime - ext4 /dev/vda rw,discard
26 24 0:24 / /dev/shm rw,relatime - tmpfs tmpfs rw,size=24680656k
40 28 8:17 / /media/usb\040stick rw,nosuid,nodev shared:7 - vfat /dev/sdb1 rw,fmask=0022
41 28 11:0 / /media/cdrom ro,nosuid,nodev - iso9660 /dev/sr0 ro,nojoliet
42 28 0:45 / /mnt/share rw,relatime shared:9 master:3 - cifs //server/daten rw,vers=3.1.1
43 28 0:46 / /mnt/remote rw,nosuid,nodev - fuse.sshfs user@host:/srv rw,user_id=0
44 28 0:47 / /mnt/ram rw - ramfs ramfs rw
45 28 8:1 / /mnt/disk rw - ext4 /dev/sda1 rw
46 45 0:48 / /mnt/disk/tmp rw - tmpfs tmpfs rw
this line is not a mount
47 28 x:y / /mnt/bad rw - ext4 /dev/sdc rw
)";

TEST(MountInfo, LinesBecomeMountsWithTheirEscapesDecoded)
{
    auto mounts = pc::ParseMountInfo(MountInfo);
    ASSERT_EQ(mounts.size(), 10u) << "the two broken lines are left out";
    EXPECT_EQ(mounts[3].MountPoint, "/media/usb stick");
    EXPECT_EQ(mounts[3].FsType, "vfat");
    EXPECT_EQ(mounts[3].Source, "/dev/sdb1");
    EXPECT_EQ(mounts[3].Major, 8u);
    EXPECT_EQ(mounts[3].Minor, 17u);
    EXPECT_EQ(mounts[5].FsType, "cifs") << "optional fields before the dash are passed over";
    EXPECT_EQ(mounts[5].Source, "//server/daten");
}

TEST(MountInfo, ThePathLiesOnTheLongestMountAbove)
{
    auto mounts = pc::ParseMountInfo(MountInfo);
    struct Case {
        const char* Path;
        const char* MountPoint;
    };
    const Case cases[] = {
        { "/home/user", "/" },
        { "/media/usb stick/DOCS", "/media/usb stick" },
        { "/mnt/disk", "/mnt/disk" },
        { "/mnt/disk/tmp/x", "/mnt/disk/tmp" },
        { "/mnt/disky", "/" }, // a name that only begins like the mount point
        { "/dev/shm", "/dev/shm" },
    };
    for (const auto& c : cases) {
        const pc::MountEntry* mount = pc::MountHolding(mounts, c.Path);
        ASSERT_NE(mount, nullptr) << c.Path;
        EXPECT_EQ(mount->MountPoint, c.MountPoint) << c.Path;
    }
    // Two mounts on one point: the later lies on top.
    auto stacked = pc::ParseMountInfo("1 0 8:1 / /data rw - ext4 /dev/sda1 rw\n"
                                      "2 1 0:50 / /data rw - tmpfs tmpfs rw\n");
    EXPECT_EQ(pc::MountHolding(stacked, "/data/x")->FsType, "tmpfs");
}

// A sysfs of our own: disk sdb removable with its partition sdb1, disk sda fixed, and a SCSI
// device of type 5 (a CD drive that is not named sr).
class FakeSysfs : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = "/tmp/karu-sys-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        namespace fs = std::filesystem;
        fs::create_directories(m_root + "/devices/sdb/sdb1");
        fs::create_directories(m_root + "/devices/sda/sda1");
        fs::create_directories(m_root + "/devices/sdc/device");
        fs::create_directories(m_root + "/dev/block");
        std::ofstream(m_root + "/devices/sdb/removable") << "1\n";
        std::ofstream(m_root + "/devices/sda/removable") << "0\n";
        std::ofstream(m_root + "/devices/sdc/removable") << "1\n";
        std::ofstream(m_root + "/devices/sdc/device/type") << "5\n";
        fs::create_directory_symlink(m_root + "/devices/sdb/sdb1", m_root + "/dev/block/8:17");
        fs::create_directory_symlink(m_root + "/devices/sdb", m_root + "/dev/block/8:16");
        fs::create_directory_symlink(m_root + "/devices/sda/sda1", m_root + "/dev/block/8:1");
        fs::create_directory_symlink(m_root + "/devices/sdc", m_root + "/dev/block/8:32");
    }
    void TearDown() override { std::filesystem::remove_all(m_root); }

    std::string m_root;
};

TEST_F(FakeSysfs, FileSystemsAndDevicesGiveTheKind)
{
    using K = pc::HostDriveKind;
    struct Case {
        const char* Line;
        K Kind;
    };
    const Case cases[] = {
        { "1 0 0:40 / /n rw - nfs4 server:/export rw", K::Remote },
        { "1 0 0:40 / /n rw - cifs //server/share rw", K::Remote },
        { "1 0 0:40 / /n rw - smb3 //server/share rw", K::Remote },
        { "1 0 0:40 / /n rw - fuse.sshfs user@host: rw", K::Remote },
        { "1 0 11:0 / /n ro - iso9660 /dev/sr0 ro", K::CdRom },
        { "1 0 11:0 / /n ro - udf /dev/sr0 ro", K::CdRom },
        { "1 0 11:1 / /n ro - vfat /dev/sr1 ro", K::CdRom }, // a CD device, whatever is on it
        { "1 0 8:32 / /n ro - ext2 /dev/sdc ro", K::CdRom }, // SCSI type 5
        { "1 0 0:40 / /n rw - tmpfs tmpfs rw", K::Ram },
        { "1 0 0:40 / /n rw - ramfs ramfs rw", K::Ram },
        { "1 0 8:16 / /n rw - vfat /dev/sdb rw", K::Removable },
        { "1 0 8:17 / /n rw - vfat /dev/sdb1 rw", K::Removable }, // a partition: its disk's
        { "1 0 8:1 / /n rw - ext4 /dev/sda1 rw", K::Fixed },
        { "1 0 254:0 / /n rw - ext4 /dev/vda rw", K::Fixed }, // no sysfs entry at all
        { "1 0 0:30 / /n rw - overlay overlay rw", K::Fixed },
    };
    for (const auto& c : cases) {
        auto mounts = pc::ParseMountInfo(c.Line);
        ASSERT_EQ(mounts.size(), 1u) << c.Line;
        EXPECT_EQ(pc::KindOfMount(mounts[0], m_root), c.Kind) << c.Line;
    }
}

class DriveKindsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        pc::ResetDriveKinds();
        pc::ResetDosNames();
        pc::ResetDriveMap();
    }
    void TearDown() override
    {
        pc::ResetDriveKinds();
        pc::ResetDriveMap();
    }
};

TEST_F(DriveKindsTest, DrivesTakeTheKindOfTheMountUnderTheirRoot)
{
    // A tmpfs of the test's own, else the machine's /dev/shm (a tmpfs on every Linux with
    // glibc's shared memory).
    auto tmpfs = TempMount::Make("tmpfs", "size=64k");
    std::string ram_root = tmpfs ? tmpfs->Dir() : "/dev/shm";
    ASSERT_TRUE(pc::ConfigureDrives("R=" + ram_root).empty());
    EXPECT_EQ(pc::DescribeDrive('R' - 'A').Kind, pc::HostDriveKind::Ram);
    EXPECT_EQ(pc::DescribeDrive('R' - 'A').Label, "") << "a tmpfs has no label";

    // With the mount table of another machine, C: (the root) is what that table says.
    std::string table = ram_root + "-mountinfo";
    std::ofstream(table) << "1 0 0:40 / / rw - nfs4 server:/ rw\n";
    pc::DriveKinds().MountInfoPath = table;
    EXPECT_EQ(pc::DescribeDrive(2).Kind, pc::HostDriveKind::Remote);
    std::filesystem::remove(table);
    EXPECT_EQ(pc::DescribeDrive('Q' - 'A').Kind, pc::HostDriveKind::Fixed) << "no such drive";
}

TEST_F(DriveKindsTest, TheLabelIsTheFileSystemsOwn)
{
    pc::ConfigureDrives("");
    // Given outright, as the virtual CD drive gives its disc's, cut to 11 characters.
    pc::SetDriveKind(2, pc::HostDriveKind::CdRom);
    pc::SetDriveLabel(2, std::string("AUDIO CD DISC"));
    EXPECT_EQ(pc::DescribeDrive(2).Kind, pc::HostDriveKind::CdRom);
    EXPECT_EQ(pc::DescribeDrive(2).Label, "AUDIO CD DI");
    pc::SetDriveKind(2, std::nullopt);
    pc::SetDriveLabel(2, std::nullopt);

    // A real one: an ext4 image labelled in lower case with a blank and an umlaut, where
    // this machine can make and mount one.
    auto ext4 = TempMount::MakeLabelledExt4("Daten Büro");
    if (!ext4) {
        RecordProperty("ext4", "no loop mount here: the file system's own label is unchecked");
        return;
    }
    ASSERT_TRUE(pc::ConfigureDrives("E=" + ext4->Dir()).empty());
    pc::DriveDescription e = pc::DescribeDrive('E' - 'A');
    EXPECT_EQ(e.Kind, pc::HostDriveKind::Fixed);
    EXPECT_EQ(e.Label, std::string("DATEN B\x9ARO")) << "code page 437, upper-cased";
}

} // namespace
