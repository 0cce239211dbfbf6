#pragma once

#include <filesystem>
#include <string>

// A fresh folder under the system's temp folder, removed with everything in it at the end of the test.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Writes a file with the given content, creating missing parent folders.
void writeFile(const std::filesystem::path& file, const std::string& content);
std::string readFile(const std::filesystem::path& file);
// The file's first line, without its end; empty for a file that cannot be read (a sysfs attribute).
std::string firstLine(const std::filesystem::path& file);
