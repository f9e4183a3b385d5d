#pragma once
// Real files for the real programs: temporary directories that remove themselves, a fresh
// program directory made of the built default files, and where the built programs are.

#include <string>
#include <string_view>
#include <vector>

namespace e2e {

// The build directory: the programs and the default files beside them.
std::string BuildDir();
std::string FileManagerBinary(); // karuexe
std::string StarterBinary(); // karu, which runs karuexe and the batch hand-off

// A fresh empty directory, removed with everything in it when the object goes. It lies
// directly in /tmp under a short lower-case name that is a valid DOS 8.3 name, so its DOS
// path is short and needs no alias.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(TempDir&& other) noexcept;
    TempDir& operator=(TempDir&& other) noexcept;
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return m_path; }
    // The host path of a name inside it.
    std::string File(std::string_view name) const;
    // Writes the bytes exactly (no line-end conversion); creates missing directories.
    void Write(std::string_view name, std::string_view contents) const;
    std::string Read(std::string_view name) const;
    bool Exists(std::string_view name) const;
    void Remove(std::string_view name) const;
    // The names directly inside it, sorted.
    std::vector<std::string> List() const;

private:
    void RemoveAll();
    std::string m_path;
};

// The names of the default files the build places beside the programs.
std::vector<std::string> DefaultFileNames();
// A temporary program directory holding a fresh copy of the default files, for KARUHOME.
TempDir KaruHome();

// A hand-off file of the instance whose starter (or file manager started alone) has the
// given process id, as a name inside the program directory: "KARURUN/<id>/KARUDO.BAT".
std::string HandOffName(int instance, std::string_view name);

} // namespace e2e
