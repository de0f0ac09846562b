#pragma once

// A FUSE view of a folder, made with bindfs: the same files, reached
// through a FUSE filesystem, which refuses some calls a local one allows
// (renameat2 with RENAME_NOREPLACE, for one), as the FUSE drivers of NTFS
// and exFAT partitions and sshfs do.

#include <filesystem>
#include <string>

namespace vorlen::testing {

// A read-only view refuses every write with EROFS, as a partition mounted
// read-only does, whoever asks.
enum class MountAccess { read_write, read_only };

class FuseMount {
public:
    // Mounts a bindfs view of `source` on `mountpoint` (an existing empty
    // folder). Check mounted(); reason() says why the mount failed.
    FuseMount(const std::filesystem::path& source, std::filesystem::path mountpoint,
              MountAccess access = MountAccess::read_write);
    FuseMount(const FuseMount&) = delete;
    FuseMount& operator=(const FuseMount&) = delete;
    // Unmounts; lazily when something still holds a file open there.
    ~FuseMount();

    [[nodiscard]] bool mounted() const { return mounted_; }
    [[nodiscard]] const std::string& reason() const { return reason_; }
    [[nodiscard]] const std::filesystem::path& path() const { return mountpoint_; }

private:
    std::filesystem::path mountpoint_;
    bool mounted_ = false;
    std::string reason_;
};

}  // namespace vorlen::testing
