#pragma once

// A file marked immutable (chattr +i) for as long as the object lives: no
// one, root included, may remove, rename or change it. Needs root and a
// filesystem with the flag (ext4, xfs, btrfs, tmpfs since Linux 6.0).

#include <filesystem>
#include <string>

namespace vorlen::testing {

class ImmutableFile {
public:
    // Marks `path`, an existing ordinary file. Check marked() before relying
    // on it; reason() says why it could not be.
    explicit ImmutableFile(std::filesystem::path path);
    ImmutableFile(const ImmutableFile&) = delete;
    ImmutableFile& operator=(const ImmutableFile&) = delete;
    // Clears the flag again, so the test's folder can be removed.
    ~ImmutableFile();

    [[nodiscard]] bool marked() const { return marked_; }
    [[nodiscard]] const std::string& reason() const { return reason_; }

private:
    std::filesystem::path path_;
    bool marked_ = false;
    std::string reason_;
};

}  // namespace vorlen::testing
