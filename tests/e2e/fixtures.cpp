/*
 * Gives the end-to-end tests real directories under /tmp and the paths of the built programs. A
 * TempDir owns its directory through m_path alone: the constructor sets it once the directory
 * exists, a move hands it over, and an empty path means there is nothing to delete. Names passed
 * to its file methods are joined to that path. KaruHome combines the parts, copying what
 * DefaultFileNames lists from the build directory into a new TempDir. Problems in creating,
 * writing or removing are recorded as non-fatal gtest failures, so the running test goes on.
 */
#include "e2e/fixtures.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace e2e {

namespace fs = std::filesystem;

std::string BuildDir()
{
    return KARU_BUILD_DIR;
}

std::string FileManagerBinary()
{
    return BuildDir() + "/karuexe";
}

std::string StarterBinary()
{
    return BuildDir() + "/karu";
}

TempDir::TempDir()
{
    std::random_device random;
    std::uniform_int_distribution<unsigned> digit(0, 15);
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Two fixed characters and six random hex digits give an eight-character name such as
        // e23fa09c. On a clash (EEXIST) the loop draws a new one; another error ends it at once.
        std::string path = "/tmp/e2";
        for (int i = 0; i < 6; ++i)
            path.push_back("0123456789abcdef"[digit(random)]);
        // mkdir checks and claims the name in one step, so two test processes running at once
        // cannot get the same directory.
        if (::mkdir(path.c_str(), 0700) == 0) {
            m_path = path;
            return;
        }
        if (errno != EEXIST)
            break;
    }
    ADD_FAILURE() << "cannot create a temporary directory in /tmp: " << std::strerror(errno);
}

TempDir::~TempDir()
{
    RemoveAll();
}

// Emptying the source's path keeps its destructor from deleting the directory that now belongs to
// the new object.
TempDir::TempDir(TempDir&& other) noexcept
    : m_path(std::exchange(other.m_path, {}))
{
}

TempDir& TempDir::operator=(TempDir&& other) noexcept
{
    // Without this check a self-move would delete the very directory the object is meant to keep.
    if (this != &other) {
        RemoveAll();
        m_path = std::exchange(other.m_path, {});
    }
    return *this;
}

void TempDir::RemoveAll()
{
    if (m_path.empty())
        return;
    std::error_code error;
    // A directory the program made read-only (the DOS read-only attribute) must become
    // writable again before what is in it can go.
    fs::permissions(m_path, fs::perms::owner_all, fs::perm_options::add, error);
    for (auto it = fs::recursive_directory_iterator(m_path, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        // The iterator yields a directory before opening it, so the added bits let the next
        // increment descend. Symbolic links are left out because fs::permissions follows them and
        // would change a target outside the tree.
        if (it->is_directory(error) && !it->is_symlink(error))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
    }
    fs::remove_all(m_path, error);
    if (error)
        ADD_FAILURE() << "cannot remove " << m_path << ": " << error.message();
    m_path.clear();
}

std::string TempDir::File(std::string_view name) const
{
    return m_path + "/" + std::string(name);
}

void TempDir::Write(std::string_view name, std::string_view contents) const
{
    fs::path path = File(name);
    std::error_code error;
    fs::create_directories(path.parent_path(), error);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
    if (!out)
        ADD_FAILURE() << "cannot write " << path;
}

// A file that cannot be opened reads as an empty string; Exists tells a missing file from an empty
// one.
std::string TempDir::Read(std::string_view name) const
{
    std::ifstream in(File(name), std::ios::binary);
    std::ostringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

bool TempDir::Exists(std::string_view name) const
{
    std::error_code error;
    // symlink_status does not follow links, so a dangling link counts as existing.
    return fs::exists(fs::symlink_status(File(name), error));
}

void TempDir::Remove(std::string_view name) const
{
    std::error_code error;
    fs::remove(File(name), error);
}

std::vector<std::string> TempDir::List() const
{
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(m_path, error))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> DefaultFileNames()
{
    // The build copies every file of the sources' defaults directory beside the programs.
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry :
        fs::directory_iterator(std::string(KARU_SOURCE_DIR) + "/resources/defaults", error)) {
        if (entry.is_regular_file())
            names.push_back(entry.path().filename().string());
    }
    if (error)
        ADD_FAILURE() << "cannot list the default files: " << error.message();
    std::sort(names.begin(), names.end());
    return names;
}

std::string HandOffName(int instance, std::string_view name)
{
    return "KARURUN/" + std::to_string(instance) + "/" + std::string(name);
}

TempDir KaruHome()
{
    TempDir home;
    for (const auto& name : DefaultFileNames()) {
        std::error_code error;
        // The names come from the source tree but the files from the build, so a default file the
        // build did not place shows up here.
        fs::copy_file(BuildDir() + "/" + name, home.File(name), error);
        if (error)
            ADD_FAILURE() << "default file " << name << " not in the build: " << error.message();
    }
    return home;
}

} // namespace e2e
