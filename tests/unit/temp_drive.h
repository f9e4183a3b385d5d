#pragma once
// A fresh host directory mapped as drive T: and made the current drive, for tests of the
// modules that read files through the DOS services. Files are written and changed on the
// host side; the module under test sees them as T:\NAME.

#include "platform/dos/dos.h"
#include "platform/dos/dos_names.h"
#include "platform/dos/drives.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

class TempDrive : public ::testing::Test {
protected:
    static constexpr uint8_t DriveT = 'T' - 'A';

    void SetUp() override
    {
        ResetDosLayer();
        std::string pattern = "/tmp/karu-res-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_dir = std::filesystem::canonical(pattern).string(); // the drive map keeps real paths
        ASSERT_TRUE(pc::ConfigureDrives("T=" + m_dir).empty());
        ASSERT_EQ(pc::DosSelectDrive(DriveT), pc::DosOk);
    }
    void TearDown() override
    {
        ResetDosLayer();
        std::filesystem::remove_all(m_dir);
    }
    static void ResetDosLayer()
    {
        pc::ResetDos();
        pc::ResetDosNames();
        pc::ResetDriveMap();
    }

    std::string Host(const std::string& name) const { return m_dir + "/" + name; }
    void WriteHost(const std::string& name, const std::string& content) const
    {
        std::ofstream out(Host(name), std::ios::binary | std::ios::trunc);
        out << content;
        ASSERT_TRUE(out.good()) << name;
        out.close();
        pc::InvalidateDirectory(m_dir); // a listing cached in the same instant stays valid
    }

    std::string m_dir;
};
