/*
 * Answers the CD extension's driver requests and keeps the table of CD devices by drive number, 0
 * for A to 25 for Z. A request enters at MscdexSendRequest, which looks up the device, passes
 * control blocks to IoctlInput or IoctlOutput and audio commands straight to the device, then adds
 * the done and busy bits. EnsureCdDrives fills the table on first use: from KARUCD or the CUE
 * sheets it finds, then from mounted discs. An earlier call of SetCdDevice or ConfigureCdDrive
 * marks the table as filled, and then that search does not run.
 */
#include "platform/dos/cdrom.h"

#include "platform/dos/cd_image.h"
#include "platform/dos/cd_ioctl.h"
#include "platform/dos/drive_kinds.h"
#include "platform/dos/drives.h"
#include "platform/dos/program_dir.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

namespace pc {

namespace {
    // Configured means that the search for drives has begun or is no longer wanted; a null entry
    // is a letter without a CD device.
    struct CdDrivesState {
        bool Configured = false;
        std::array<std::shared_ptr<CdDevice>, 26> Devices {};
    };

    CdDrivesState& State()
    {
        static CdDrivesState state;
        return state;
    }

    // A minute/second/frame address as the extension packs it: frame, second, minute, 0.
    uint32_t PackRedBook(uint32_t frames)
    {
        // The minute is capped at two digits. Frame 9235 is 2:03:10 and packs to 0002030Ah, which
        // Put32 stores as the bytes 0A 03 02 00.
        uint32_t minute = std::min<uint32_t>(frames / 4500, 99);
        uint32_t second = frames % 4500 / CdFramesPerSecond;
        return minute << 16 | second << 8 | frames % CdFramesPerSecond;
    }
    uint32_t UnpackRedBook(uint32_t address)
    {
        return (address >> 16 & 0xFF) * 4500 + (address >> 8 & 0xFF) * CdFramesPerSecond
            + (address & 0xFF);
    }
    void Put32(uint8_t* p, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            p[i] = static_cast<uint8_t>(v >> (8 * i));
    }
    // Tens go in the high four bits and ones in the low, so track 12 becomes 12h.
    uint8_t Bcd(uint32_t n)
    {
        return static_cast<uint8_t>(n / 10 % 10 << 4 | n % 10);
    }

    // Device status bits (control code 06h).
    constexpr uint32_t StatusDoorOpen = 1u << 0;
    constexpr uint32_t StatusDoorUnlocked = 1u << 1;
    constexpr uint32_t StatusAudio = 1u << 4;
    constexpr uint32_t StatusRedBook = 1u << 9;
    constexpr uint32_t StatusNoDisc = 1u << 11;

    uint16_t Error(uint8_t code)
    {
        return static_cast<uint16_t>(CdStatusError | CdStatusDone | code);
    }

    // The length each control block needs, by control code.
    size_t InputBlockLength(uint8_t code)
    {
        // Lengths include the code byte: 0Ah needs the code, the first track, the last track and 4
        // bytes of lead-out, 7 in all. Zero marks an unknown code, so a code added to IoctlInput
        // needs an entry here too.
        switch (code) {
        case 0x00:
            return 5;
        case 0x04:
            return 9;
        case 0x06:
            return 5;
        case 0x09:
            return 2;
        case 0x0A:
            return 7;
        case 0x0B:
            return 7;
        case 0x0C:
            return 11;
        case 0x0F:
            return 11;
        default:
            return 0;
        }
    }

    uint16_t IoctlInput(CdDevice& device, uint8_t* block, uint16_t length)
    {
        const uint8_t code = block[0];
        const size_t needed = InputBlockLength(code);
        if (needed == 0)
            return Error(CdErrorUnknownCommand);
        // Tested before anything is written, since the cases below fill the block up to this
        // length without further checks.
        if (length < needed)
            return Error(CdErrorGeneral);
        switch (code) {
        case 0x00: // the device header's address: there is no real one to give
            Put32(block + 1, 0);
            return 0;
        case 0x06: {
            uint32_t status = StatusDoorUnlocked | StatusRedBook;
            if (device.DoorOpen())
                status |= StatusDoorOpen;
            if (device.CanPlayAudio())
                status |= StatusAudio;
            if (!device.HasDisc())
                status |= StatusNoDisc;
            Put32(block + 1, status);
            return 0;
        }
        case 0x09:
            block[1] = static_cast<uint8_t>(device.MediaChanged());
            return 0;
        case 0x04: {
            std::array<uint8_t, 4> volume = device.Volume();
            // Each output takes two bytes, its channel number and its volume; output 3 fills bytes
            // 7 and 8, the end of the nine.
            for (int i = 0; i < 4; ++i) {
                block[1 + 2 * i] = static_cast<uint8_t>(i);
                block[2 + 2 * i] = volume[static_cast<size_t>(i)];
            }
            return 0;
        }
        case 0x0F: {
            uint32_t start = 0, end = 0;
            device.LastPlay(start, end);
            block[1] = device.Paused() ? 1 : 0;
            block[2] = 0;
            Put32(block + 3, PackRedBook(start));
            Put32(block + 7, PackRedBook(end));
            return 0;
        }
        default:
            break;
        }
        // The rest need a disc.
        CdToc toc;
        if (!device.ReadToc(toc))
            return Error(CdErrorNotReady);
        if (code == 0x0A) {
            block[1] = toc.FirstTrack;
            block[2] = toc.LastTrack;
            Put32(block + 3, PackRedBook(toc.LeadOut));
            return 0;
        }
        if (code == 0x0B) {
            const uint8_t track = block[1];
            // The track number comes from the request and indexes the arrays of toc, so the range
            // test must precede their use.
            if (track < toc.FirstTrack || track > toc.LastTrack)
                return Error(CdErrorSectorNotFound);
            Put32(block + 2, PackRedBook(toc.Start[track]));
            block[6] = toc.Data[track] ? 0x40 : 0x00;
            return 0;
        }
        // 0Ch: the Q channel.
        CdPosition position;
        if (!device.Position(position))
            return Error(CdErrorNotReady);
        block[1] = 0x01; // control 0, ADR 1: the position
        // The track goes out in BCD, while the times further on are plain binary minutes, seconds
        // and frames.
        block[2] = Bcd(position.Track);
        block[3] = position.Index;
        block[4] = static_cast<uint8_t>(std::min<uint32_t>(position.TrackFrames / 4500, 99));
        block[5] = static_cast<uint8_t>(position.TrackFrames % 4500 / CdFramesPerSecond);
        block[6] = static_cast<uint8_t>(position.TrackFrames % CdFramesPerSecond);
        block[7] = 0;
        block[8] = static_cast<uint8_t>(std::min<uint32_t>(position.DiscFrames / 4500, 99));
        block[9] = static_cast<uint8_t>(position.DiscFrames % 4500 / CdFramesPerSecond);
        block[10] = static_cast<uint8_t>(position.DiscFrames % CdFramesPerSecond);
        return 0;
    }

    uint16_t IoctlOutput(CdDevice& device, uint8_t* block, uint16_t length)
    {
        switch (block[0]) {
        case 0x00:
            device.Eject();
            return 0;
        case 0x01: // lock or unlock the door: a host drive keeps its own lock
        case 0x02:
            if (block[0] == 0x02)
                device.Reset();
            return 0;
        case 0x03: {
            if (length < 9)
                return Error(CdErrorGeneral);
            std::array<uint8_t, 4> volume {};
            for (size_t i = 0; i < 4; ++i)
                volume[i] = block[2 + 2 * i];
            device.SetVolume(volume);
            return 0;
        }
        case 0x05:
            device.CloseTray();
            return 0;
        default:
            return Error(CdErrorUnknownCommand);
        }
    }

    bool IsDirectory(const std::string& path)
    {
        struct stat st { };
        return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }

    bool IsBlockDevice(const std::string& path)
    {
        struct stat st { };
        return ::stat(path.c_str(), &st) == 0 && S_ISBLK(st.st_mode);
    }

    // dir must end in a slash, since the names are appended directly. A directory that cannot be
    // opened gives an empty list, just like one without sheets.
    std::vector<std::string> CueSheetsIn(const std::string& dir)
    {
        std::vector<std::string> sheets;
        DIR* d = ::opendir(dir.c_str());
        if (!d)
            return sheets;
        while (dirent* e = ::readdir(d)) {
            std::string name = e->d_name;
            if (name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".cue") == 0)
                sheets.push_back(dir + name);
        }
        ::closedir(d);
        // readdir promises no order; sorting by name keeps the order of the discs in the drive the
        // same from one start to the next.
        std::sort(sheets.begin(), sheets.end());
        return sheets;
    }

    // An empty directory of the user's own, for a drive whose disc has no files to show.
    std::string EmptyDirectory()
    {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        std::string dir = runtime && *runtime ? std::string(runtime) + "/karu-cd"
                                              : "/tmp/karu-cd-" + std::to_string(::getuid());
        ::mkdir(dir.c_str(), 0700);
        // The result of mkdir is not needed, as the directory may exist from an earlier run. This
        // test decides instead, and it uses lstat so that a symbolic link is not followed: /tmp is
        // shared between users.
        struct stat st { };
        if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
            return {};
        return dir;
    }

    // The mount point of a device, when it is mounted.
    std::string MountPointOf(const std::string& device)
    {
        char resolved[4096];
        if (!::realpath(device.c_str(), resolved))
            return {};
        FILE* f = std::fopen("/proc/self/mounts", "re");
        if (!f)
            return {};
        char source[4096], point[4096];
        std::string found;
        while (std::fscanf(f, "%4095s %4095s %*s %*s %*d %*d", source, point) == 2) {
            char real[4096];
            // Both sides are resolved, so a device given through a link such as /dev/cdrom matches
            // its real node. With several mounts of the device, the last one listed is returned.
            if (::realpath(source, real) && std::strcmp(real, resolved) == 0)
                found = point;
        }
        std::fclose(f);
        return found;
    }

    int FirstFreeLetter()
    {
        for (int d = 3; d < 26; ++d)
            if (!DriveExists(static_cast<uint8_t>(d)))
                return d;
        return -1;
    }

    // The real drives: drive letters whose mount is a CD-ROM file system on a CD device.
    void FindMountedDrives()
    {
        for (uint8_t d = 0; d < 26; ++d) {
            // A letter that already has a device keeps it, so a drive set up by ConfigureCdDrive
            // is not replaced.
            if (State().Devices[d] || !DriveExists(d)
                || DescribeDrive(d).Kind != HostDriveKind::CdRom)
                continue;
            std::vector<MountEntry> mounts;
            FILE* f = std::fopen(DriveKinds().MountInfoPath.c_str(), "re");
            if (!f)
                continue;
            std::string text;
            char buffer[4096];
            size_t n;
            while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
                text.append(buffer, n);
            std::fclose(f);
            mounts = ParseMountInfo(text);
            const MountEntry* mount = MountHolding(mounts, DriveRoot(d));
            if (mount && IsBlockDevice(mount->Source))
                State().Devices[d] = std::make_shared<CdIoctlDrive>(mount->Source);
        }
    }
} // namespace

// Goes by the drive kind and not by the device table, so a letter can be listed whose requests are
// answered with not ready.
std::vector<uint8_t> MscdexDriveLetters()
{
    EnsureCdDrives();
    std::vector<uint8_t> letters;
    for (uint8_t d = 0; d < 26; ++d)
        if (DriveExists(d) && DescribeDrive(d).Kind == HostDriveKind::CdRom)
            letters.push_back(d);
    return letters;
}

void MscdexSendRequest(uint16_t drive, CdRequest& request)
{
    EnsureCdDrives();
    std::shared_ptr<CdDevice> device = drive < 26 ? State().Devices[drive] : nullptr;
    if (!device) {
        request.Status = Error(CdErrorNotReady);
        return;
    }
    uint16_t status = 0;
    switch (request.Command) {
    case CdIoctlInput:
    case CdIoctlOutput:
        if (!request.Transfer || request.TransferCount == 0) {
            status = Error(CdErrorGeneral);
            break;
        }
        status = request.Command == CdIoctlInput
            ? IoctlInput(*device, request.Transfer, request.TransferCount)
            : IoctlOutput(*device, request.Transfer, request.TransferCount);
        break;
    case CdPlayAudio: {
        // Both forms become absolute frames: mode 1 is a packed minute, second and frame, the
        // other a sector number counted from the end of the lead-in, so sector 0 becomes
        // CdLeadInFrames.
        uint32_t start = request.AddressingMode == 1 ? UnpackRedBook(request.Start)
                                                     : request.Start + CdLeadInFrames;
        // Tested apart from Play, so that an empty drive is told from a refused address.
        if (!device->HasDisc())
            status = Error(CdErrorNotReady);
        else if (!device->Play(start, request.Frames))
            status = Error(CdErrorSectorNotFound);
        break;
    }
    case CdStopAudio:
        device->Stop();
        break;
    case CdResumeAudio:
        if (!device->Resume())
            status = Error(CdErrorGeneral);
        break;
    default:
        status = Error(CdErrorUnknownCommand);
        break;
    }
    status |= CdStatusDone;
    // Asked after the command has run, so the busy bit tells the state that the command left
    // behind.
    if (device->Playing())
        status |= CdStatusBusy;
    request.Status = status;
}

std::shared_ptr<CdDevice> CdDeviceOf(uint8_t drive)
{
    EnsureCdDrives();
    return drive < 26 ? State().Devices[drive] : nullptr;
}

void SetCdDevice(uint8_t drive, std::shared_ptr<CdDevice> device)
{
    if (drive >= 26)
        return;
    State().Configured = true;
    State().Devices[drive] = std::move(device);
    // Reads the table entry because device has been moved from; a null device passes nullopt in
    // place of a kind.
    SetDriveKind(
        drive, State().Devices[drive] ? std::optional(HostDriveKind::CdRom) : std::nullopt);
}

// config is an optional letter and a list separated by semicolons: a block device or CUE sheets.
// E=/cd/a.cue;/cd/b.cue gives letter 4 and two sheets. An empty result means success, also when no
// source is named; other results are messages for the user.
std::string ConfigureCdDrive(std::string_view config)
{
    State().Configured = true;
    std::string text(config);
    int letter = -1;
    if (text.size() >= 2 && text[1] == '=' && std::isalpha(static_cast<unsigned char>(text[0]))) {
        letter = std::toupper(static_cast<unsigned char>(text[0])) - 'A';
        text.erase(0, 2);
    }
    std::vector<std::string> sources;
    size_t at = 0;
    // The end of the text closes the last piece just as a semicolon does, and at then becomes size
    // + 1, which ends the loop. Empty pieces are dropped.
    while (at <= text.size()) {
        size_t end = text.find(';', at);
        if (end == std::string::npos)
            end = text.size();
        if (end > at)
            sources.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    if (sources.empty())
        return {};
    if (letter < 0)
        letter = FirstFreeLetter();
    if (letter < 0)
        return "KARUCD: kein Laufwerksbuchstabe mehr frei";
    std::shared_ptr<CdDevice> device;
    std::string root;
    if (IsBlockDevice(sources[0])) {
        device = std::make_shared<CdIoctlDrive>(sources[0]);
        root = MountPointOf(sources[0]);
        // A disc that is not mounted, such as an audio CD, has no directory of its own, but the
        // test below needs one.
        if (root.empty())
            root = EmptyDirectory();
    } else {
        for (const std::string& sheet : sources)
            if (sheet.empty() || sheet[0] != '/')
                return "KARUCD: " + sheet + " ist kein absoluter Pfad";
        auto images = std::make_shared<CdImageDrive>(sources);
        images->SetAudioSink(HostCdAudioSink());
        device = std::move(images);
        // The check for absolute paths ensures that rfind finds a slash. /cd/a.cue gives /cd/, so
        // the drive shows the directory of the first sheet.
        root = sources[0].substr(0, sources[0].rfind('/') + 1);
    }
    // MapDrive comes last in the test and the device is entered only after it succeeds, so a
    // failure leaves the device table as it was.
    if (root.empty() || !IsDirectory(root) || MapDrive(static_cast<uint8_t>(letter), root) != DosOk)
        return "KARUCD: das Laufwerk l\xC3\xA4sst sich nicht einrichten";
    State().Devices[static_cast<size_t>(letter)] = std::move(device);
    SetDriveKind(static_cast<uint8_t>(letter), HostDriveKind::CdRom);
    return {};
}

std::string EnsureCdDrives()
{
    if (State().Configured)
        return {};
    // Set before the work starts, so the search runs once and only the call that runs it can
    // return a reason.
    State().Configured = true;
    std::string why;
    if (const char* config = std::getenv("KARUCD")) {
        // Set, even empty, it says everything: an empty one asks for no drive of our own.
        why = ConfigureCdDrive(config);
    } else {
        std::string program_dir, ignored;
        std::vector<std::string> sheets;
        if (FindHostProgramDir(program_dir, ignored))
            sheets = CueSheetsIn(program_dir + "cd/");
        // The shared directory is only a fallback: one sheet in the program directory is enough to
        // skip it.
        if (sheets.empty())
            sheets = CueSheetsIn(ExecutableDir() + "../share/karu/cd/");
        if (!sheets.empty()) {
            std::string config;
            for (const std::string& sheet : sheets)
                config += (config.empty() ? "" : ";") + sheet;
            why = ConfigureCdDrive(config);
        }
    }
    FindMountedDrives();
    return why;
}

// Drops the table's hold on its devices and clears Configured, so the next EnsureCdDrives reads
// the environment again.
void ResetCdDrives()
{
    State() = CdDrivesState {};
}

} // namespace pc
