#pragma once

// A fresh folder under the system's temporary folder, removed with
// everything in it when the test ends.

#include <filesystem>
#include <string>

namespace vorlen::testing {

class TempDir {
public:
    TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();

    [[nodiscard]] const std::filesystem::path& path() const { return path_; }
    [[nodiscard]] std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Writes `content` to `path`, replacing the file.
void write_file(const std::filesystem::path& path, const std::string& content);

// The whole content of `path`; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);

}  // namespace vorlen::testing
