/*
 * Turns the image of a sound driver file into callable function addresses. LoadDriverCode checks
 * the header, reads the entry names, has the embedded shared object loaded through a file
 * descriptor or a temporary file, looks the names up in it and hands it the table of host
 * services. One driver is held at a time, through g_handle, so loading a driver first ends the one
 * before.
 */
#include "platform/pc/driver_code.h"

#include "platform/pc/sound_driver_abi.h"
#include "platform/pc/sound_output.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace pc {

namespace {
    void* g_handle = nullptr;

    uint32_t Le32(std::span<const uint8_t> b, size_t at)
    {
        // The top byte is widened to unsigned before the shift, since a value of 0x80 or more
        // shifted by 24 does not fit a signed int. The caller must make sure that four bytes exist
        // at this position.
        return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t(b[at + 3]) << 24);
    }

    uint16_t Le16(std::span<const uint8_t> b, size_t at)
    {
        return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
    }

    // The entry's name at offset: ASCII ended by a zero byte inside the image. False for a
    // name that runs off the end of the image or holds anything but a C identifier.
    bool NameAt(std::span<const uint8_t> image, size_t offset, std::string& name)
    {
        name.clear();
        // An offset at or past the end skips the loop and fails. A zero byte right at the offset
        // succeeds with an empty name, which leaves the entry unset.
        for (size_t i = offset; i < image.size(); ++i) {
            const uint8_t c = image[i];
            if (c == 0)
                return true;
            const bool ident = c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')
                || (!name.empty() && c >= '0' && c <= '9');
            // A name may have 64 characters; a 65th before the zero byte rejects it.
            if (!ident || name.size() >= 64)
                return false;
            name += static_cast<char>(c);
        }
        return false;
    }

    // The host services the drivers play through.
    uint8_t HostOutputAvailable()
    {
        return SoundOutputAvailable();
    }

    int HostOpenPcm(uint32_t rate, uint8_t channels, uint8_t bits)
    {
        if (bits != 8 && bits != 16)
            return -1;
        return OpenPcmStream({ .Rate = rate,
            .Channels = channels,
            .Sample = bits == 8 ? PcmSample::U8 : PcmSample::S16LE });
    }

    int HostPcmState(int stream)
    {
        switch (PcmStreamState(stream)) {
        case PcmState::Playing:
            return HostPcmPlaying;
        case PcmState::Finished:
            return HostPcmFinished;
        case PcmState::Failed:
            break;
        }
        // Reached through the break above, so a state outside the three cases also counts as
        // failed.
        return HostPcmFailed;
    }

    // The driver receives a pointer to this table, not a copy, so the table must live as long as
    // the driver's code.
    const SndDrvHost g_host = {
        .Version = SndDrvHostVersion,
        .OutputAvailable = HostOutputAvailable,
        .OpenPcm = HostOpenPcm,
        .WritePcm = WritePcm,
        .FinishPcm = FinishPcm,
        .PcmState = HostPcmState,
        .WaitPcm = WaitPcm,
        .PcmIdleMs = PcmIdleMs,
        .ClosePcm = ClosePcmStream,
    };

    // A path dlopen can take for the shared object's bytes: an anonymous memory file, or,
    // where memory files may not be mapped executable, a private temporary file that is
    // unlinked as soon as it is loaded.
    void* OpenSharedObject(std::span<const uint8_t> object)
    {
        int fd = memfd_create("snd_drv", MFD_CLOEXEC);
        std::string temp;
        auto write_all = [&](int to) {
            size_t done = 0;
            while (done < object.size()) {
                // A write may take fewer bytes than offered, so the loop goes on from where the
                // last one stopped.
                ssize_t n = ::write(to, object.data() + done, object.size() - done);
                if (n <= 0)
                    return false;
                done += static_cast<size_t>(n);
            }
            return true;
        };
        void* handle = nullptr;
        if (fd >= 0 && write_all(fd)) {
            // The path leads to the open descriptor, so that has to stay open until dlopen
            // returns.
            std::string path = "/proc/self/fd/" + std::to_string(fd);
            handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        }
        if (fd >= 0)
            ::close(fd);
        if (handle)
            return handle;
        const char* dir = std::getenv("XDG_RUNTIME_DIR");
        temp = std::string(dir && *dir ? dir : "/tmp") + "/karu-snd-XXXXXX";
        // mkostemp replaces the X characters in place; afterwards temp holds the real name that
        // dlopen and unlink need.
        fd = mkostemp(temp.data(), O_CLOEXEC);
        if (fd < 0)
            return nullptr;
        if (write_all(fd))
            handle = dlopen(temp.c_str(), RTLD_NOW | RTLD_LOCAL);
        ::close(fd);
        ::unlink(temp.c_str());
        return handle;
    }
} // namespace

bool LoadDriverCode(std::span<const uint8_t> image, DriverEntries& entries)
{
    // This comes before the checks, so a rejected image also leaves no driver loaded and no entry
    // set.
    UnloadDriverCode();
    entries.fill(nullptr);
    if (image.size() < DriverHostHeaderSize)
        return false;
    const uint32_t start = Le32(image, 25);
    const uint32_t size = Le32(image, 29);
    // The start is compared with the image size before the subtraction, which therefore cannot
    // wrap: in an image of 100 bytes with start 40, size may be at most 60. The signature is split
    // in two literals because the E would otherwise be read as another hex digit of the escape.
    if (start < DriverHostHeaderSize || size < 4 || start > image.size()
        || size > image.size() - start
        || std::memcmp(image.data() + start,
               "\x7F"
               "ELF",
               4)
            != 0)
        return false;
    std::array<std::string, DriverEntryCount> names;
    for (size_t e = 0; e < DriverEntryCount; ++e) {
        // The eight offsets are 16-bit words at bytes 9, 11 and so on to 23. The names are checked
        // before the object is loaded, because loading can already run its initialisers.
        if (!NameAt(image, Le16(image, 9 + 2 * e), names[e]))
            return false;
    }
    void* handle = OpenSharedObject(image.subspan(start, size));
    if (!handle)
        return false;
    for (size_t e = 0; e < DriverEntryCount; ++e) {
        if (names[e].empty())
            continue;
        entries[e] = dlsym(handle, names[e].c_str());
        if (!entries[e]) {
            dlclose(handle);
            // The addresses found so far point into the object just closed, so they must not reach
            // the caller.
            entries.fill(nullptr);
            return false;
        }
    }
    // The symbol is optional: a driver that does not export it loads without the host services.
    if (auto* services = static_cast<const SndDrvHost**>(dlsym(handle, SND_DRV_HOST_SYMBOL)))
        *services = &g_host;
    g_handle = handle;
    return true;
}

// Addresses handed out by LoadDriverCode must not be called after this. A second call finds no
// handle and does nothing.
void UnloadDriverCode()
{
    if (g_handle)
        dlclose(g_handle);
    g_handle = nullptr;
}

} // namespace pc
