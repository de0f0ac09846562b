/*
 * Reads an entry's type and size with lstat or stat and maps the mode bits onto EntryMetadata; the
 * MetadataSource returned by system_metadata forwards to the lstat reader.
 */
#include "platform/entry_metadata.h"

#include <sys/stat.h>

namespace vorlen::platform {
namespace {

// Types other than a regular file, a folder or a link keep the default other; only a link sets the
// reparse kind.
EntryMetadata from_stat(const struct stat& st) {
    EntryMetadata meta;
    if (S_ISREG(st.st_mode)) {
        meta.type = EntryType::file;
    } else if (S_ISDIR(st.st_mode)) {
        meta.type = EntryType::directory;
    } else if (S_ISLNK(st.st_mode)) {
        meta.type = EntryType::symlink;
        meta.reparse = ReparseKind::name_surrogate;
    }
    meta.size = static_cast<std::uint64_t>(st.st_size);
    return meta;
}

class SystemMetadata final : public MetadataSource {
public:
    Expected<EntryMetadata> entry(const std::filesystem::path& path) const override {
        return read_entry_metadata(path);
    }
};

}  // namespace

Expected<EntryMetadata> read_entry_metadata(const std::filesystem::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return Error::from_errno();
    return from_stat(st);
}

Expected<EntryMetadata> read_target_metadata(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return Error::from_errno();
    return from_stat(st);
}

// A function-local static, built once on the first call, so every caller gets the same object.
const MetadataSource& system_metadata() {
    static const SystemMetadata source;
    return source;
}

}  // namespace vorlen::platform
