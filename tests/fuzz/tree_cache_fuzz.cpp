// The directory tree's cache reader on damaged KARUTREE files: whatever the file holds, the
// reader ends without a fault, takes no more records than the table has, keeps a tree of
// the drive it was asked for or none, closes the file, and the tree then draws. Half of the
// inputs are raw bytes behind a header whose label is the one looked for, so the records
// are read; the other half are records made of the pieces a tree is made of (the drive's
// root first, paths, names and branch codes), so deep and odd trees come up often.
#include "filemanager/directory_tree.h"
#include "filemanager/startup.h"
#include "fuzz/fuzz_drive.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_names.h"
#include "platform/pc/headless.h"
#include "toolkit/dos.h"
#include "toolkit/screen.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr uint8_t DriveT = 19;

void Prepare()
{
    static bool prepared = false;
    if (prepared)
        return;
    prepared = true;
    fuzz::FuzzDrive(DriveT, "tree");
    pc::headless::Start(80, 25);
    tk::ResetScreen();
    fm::Startup().ProgramDir = "T:\\";
}

constexpr std::string_view Pieces[]
    = { "T:\\", "T:\\A", "\\", "A", "B.C", "0", "b", "i", "t", "l", "x", "\xC4", "..", "T:" };

void PutText(
    std::vector<uint8_t>& record, size_t at, size_t capacity, std::string_view text, uint8_t length)
{
    record[at] = length; // may claim more than it holds
    for (size_t i = 0; i < text.size() && i < capacity; ++i)
        record[at + 1 + i] = static_cast<uint8_t>(text[i]);
}

std::string Words(std::string_view bytes, size_t& at, size_t count)
{
    std::string text;
    for (size_t i = 0; i < count && at < bytes.size(); ++i, ++at)
        text += Pieces[static_cast<uint8_t>(bytes[at]) % std::size(Pieces)];
    return text;
}

std::vector<uint8_t> BuiltRecords(std::string_view bytes)
{
    std::vector<uint8_t> file;
    size_t at = 0;
    for (int index = 0; at < bytes.size(); ++index) {
        std::vector<uint8_t> record(fm::TreeRecordBytes, 0);
        const auto lengths = static_cast<uint8_t>(bytes[at++]);
        const std::string path = index == 0 && lengths % 3 != 0 ? "T:\\" : Words(bytes, at, 6);
        PutText(record, 0, 66, path, lengths % 5 == 0 ? 0xFF : static_cast<uint8_t>(path.size()));
        const std::string name = Words(bytes, at, 2);
        PutText(record, 67, 12, name, static_cast<uint8_t>(std::min<size_t>(name.size(), 12)));
        const std::string codes = Words(bytes, at, 1 + lengths % 12);
        PutText(record, 80, 12, codes, static_cast<uint8_t>(lengths % 14));
        file.insert(file.end(), record.begin(), record.end());
    }
    return file;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Prepare();
    const std::filesystem::path& dir = fuzz::FuzzDrive(DriveT, "tree");
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const bool built = !bytes.empty() && (bytes[0] & 1);
    std::vector<uint8_t> file;
    if (!bytes.empty() && bytes[0] % 8 == 2) {
        file.assign(bytes.begin(), bytes.end()); // the header too is whatever came
    } else {
        file.assign(fm::TreeHeaderBytes, 0); // the label looked for: none
        const std::vector<uint8_t> records = built
            ? BuiltRecords(bytes.substr(1))
            : std::vector<uint8_t>(bytes.begin() + (bytes.empty() ? 0 : 1), bytes.end());
        file.insert(file.end(), records.begin(), records.end());
    }
    std::ofstream(dir / "KARUTREE.T0", std::ios::binary | std::ios::trunc)
        .write(
            reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    pc::InvalidateDirectory(dir.string());

    fm::ResetDirectoryTree();
    fm::InitDirectoryTree(bytes.size() % 3 == 0 ? 4 : fm::DefaultTreeRecords);
    fm::LoadTreeCache('T');
    const auto& tree = fm::DirectoryTree();
    if (!tk::DosFailed()) {
        if (tree.TreeLast < 0 || tree.TreeLast >= tree.MaxTree)
            std::abort();
        if (tree.DirTree[0].Path.View() != "T:\\" || tree.FullPaths[0] != "T:\\")
            std::abort();
        fm::DrawTree(12, 3, 20, 60, 0, 0x70);
        fm::DrawTree(12, 3, 20, 60, tree.TreeLast, 0x70);
    } else if (!fm::TreeIsEmpty()) {
        std::abort();
    }
    fuzz::ExpectFilesClosed("T:\\KARUTREE.T0");
    return 0;
}
