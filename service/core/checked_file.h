#pragma once
// A file written through one descriptor whose every write, flush to disk and close is checked,
// so a disk that fills up while a document is written is an error, never a shorter file
// reported as written.
#include <cstddef>
#include <filesystem>
#include <string>

namespace kestrova {

class CheckedFile {
  public:
    // Opens `path` for writing from its start (created when missing, truncated, no link
    // followed). Throws std::runtime_error.
    explicit CheckedFile(const std::filesystem::path& path);
    // Closes a file that was not finished; the writer has failed already.
    ~CheckedFile();
    CheckedFile(const CheckedFile&) = delete;
    CheckedFile& operator=(const CheckedFile&) = delete;

    // Writes all of `data`; false once any write has failed (later writes are not tried).
    bool write(const void* data, std::size_t size) noexcept;
    // Flushes the file to disk and closes it. Throws std::runtime_error naming the first
    // failure, a write's included.
    void finish();
    // Why the first failure happened; empty while none has.
    const std::string& error() const { return error_; }

  private:
    void fail(const char* what, int err);

    std::filesystem::path path_;
    int fd_ = -1;
    std::string error_;
};

}  // namespace kestrova
