#pragma once
// A file system of a test's own, mounted on a fresh directory and gone with the test:
// a small tmpfs to fill up, one remounted read-only for write protection, a ramfs that
// takes no extended attributes, a loop ext4 with a label. Mounting needs root (as the CI
// runs); where it is refused, Make gives nothing and the test takes its other way.

#include <stdlib.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

class TempMount {
public:
    static std::unique_ptr<TempMount> Make(const std::string& type, const std::string& options)
    {
        auto mount = std::unique_ptr<TempMount>(new TempMount());
        if (!mount->MakeDirectory())
            return nullptr;
        if (::mount(type.c_str(), mount->m_dir.c_str(), type.c_str(), 0, options.c_str()) != 0)
            return nullptr;
        mount->m_mounted = true;
        return mount;
    }

    // A 4 MiB ext4 image with a label, mounted through a loop device.
    static std::unique_ptr<TempMount> MakeLabelledExt4(const std::string& label)
    {
        auto mount = std::unique_ptr<TempMount>(new TempMount());
        if (!mount->MakeDirectory())
            return nullptr;
        mount->m_image = mount->m_dir + ".img";
        std::string make = "truncate -s 4M '" + mount->m_image + "' && mkfs.ext4 -q -L '" + label
            + "' '" + mount->m_image + "' >/dev/null 2>&1 && mount -o loop '" + mount->m_image
            + "' '" + mount->m_dir + "' >/dev/null 2>&1";
        if (std::system(make.c_str()) != 0)
            return nullptr;
        mount->m_mounted = true;
        return mount;
    }

    ~TempMount()
    {
        if (m_mounted)
            ::umount2(m_dir.c_str(), MNT_DETACH);
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
        if (!m_image.empty())
            std::filesystem::remove(m_image, ignored);
    }

    // The same file system read-only (true) or writable again.
    bool SetReadOnly(bool read_only)
    {
        unsigned long flags = MS_REMOUNT | (read_only ? MS_RDONLY : 0);
        return ::mount(nullptr, m_dir.c_str(), nullptr, flags, nullptr) == 0;
    }

    const std::string& Dir() const { return m_dir; }

private:
    TempMount() = default;

    bool MakeDirectory()
    {
        // A plain 8.3 name: a long one would get an alias that shifts whenever a test
        // running beside it adds or removes a name in /tmp.
        std::string pattern = "/tmp/kmXXXXXX";
        if (!::mkdtemp(pattern.data()))
            return false;
        m_dir = pattern;
        return true;
    }

    std::string m_dir;
    std::string m_image;
    bool m_mounted = false;
};
