#pragma once

// A growable byte buffer whose new bytes are left unset: chunk buffers are
// filled by read(), pread() or a decoder right after they are sized, so
// zero-filling them first (as std::string::resize does) is wasted work. The
// storage is kept when the size shrinks, so one buffer serves chunk after
// chunk.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace vorlen {

class ByteBuffer {
public:
    ByteBuffer() = default;
    ByteBuffer(ByteBuffer&& other) noexcept = default;
    ByteBuffer& operator=(ByteBuffer&& other) noexcept = default;
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;

    static ByteBuffer copy_of(std::string_view bytes) {
        ByteBuffer out;
        out.resize_for_overwrite(bytes.size());
        if (!bytes.empty()) std::char_traits<char>::copy(out.data(), bytes.data(), bytes.size());
        return out;
    }

    // Makes the size `size`. The bytes are unspecified afterwards (what was
    // there when the storage was big enough, nothing set when it grew) and
    // must be overwritten by the caller.
    void resize_for_overwrite(std::size_t size) {
        if (size > capacity_) {
            storage_ = std::make_unique_for_overwrite<char[]>(size);
            capacity_ = size;
        }
        size_ = size;
    }
    // Drops the bytes past `size`; a larger value changes nothing.
    void shrink(std::size_t size) { size_ = size < size_ ? size : size_; }

    [[nodiscard]] char* data() { return storage_.get(); }
    [[nodiscard]] const char* data() const { return storage_.get(); }
    [[nodiscard]] std::size_t size() const { return size_; }
    [[nodiscard]] std::size_t capacity() const { return capacity_; }
    [[nodiscard]] std::string_view view() const { return {storage_.get(), size_}; }
    [[nodiscard]] std::string to_string() const { return std::string(view()); }

private:
    std::unique_ptr<char[]> storage_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

}  // namespace vorlen
