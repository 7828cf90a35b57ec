#pragma once
// Where the service keeps and finds its files.
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kestrova {

namespace fs = std::filesystem;

// The user's home folder (HOME, else the password database).
fs::path home_dir();
// ~/.kestrova, created with mode 0700 when missing.
fs::path data_root();
// The shipped data folder beside the running executable (KESTROVA_DATA_DIR overrides it).
fs::path shipped_data_dir();
// A private folder (mode 0700) of this process inside the system's temporary folder, made once.
// It holds a note of its owner (process id and start time), so a later start can tell a
// folder of a service that has died from one still in use.
fs::path private_temp_dir();
// Removes this process's private folder with everything in it, if it was made.
void remove_private_temp_dir();
// Removes the private folders that a process of this user made and that outlived it (killed
// before it could clean up); folders of living processes, of other users and without an owner
// note are left alone. Returns how many were removed.
int remove_stale_private_temp_dirs();
// A new empty file in the private folder, created exclusively; `suffix` such as ".pdf".
fs::path make_private_temp_file(std::string_view prefix, std::string_view suffix);
// Field 22 of /proc/<pid>/stat: when the process started, in clock ticks since boot. With the
// process id it names one process, even after the id is reused. Nullopt when there is none.
std::optional<std::string> process_start_time(const std::string& pid);
// Creates a folder (and parents) with mode 0700 for the ones this call creates.
void make_private_dirs(const fs::path& dir);

// The modes of the files and folders written for the user to keep and hand on (reports): those
// of the user's own files, from the file-creation mask of the user's login. The service runs
// under a private mask of its own, so the host records the login's at start and hands it to
// the writers of such files; they set the modes on each file, never the process's mask.
struct UserFileModes {
    mode_t umask = 022;  // the usual desktop login's

    mode_t file() const { return 0666 & ~umask; }
    mode_t folder() const { return 0777 & ~umask; }
    // From the mask the process runs under now, read without changing it: setting the mask to
    // read it back would reach the files other threads create in that moment.
    static UserFileModes of_this_process();
};

// Writes a file through a temporary beside it and a rename, so the target is either the old
// file or the whole new one. Throws std::runtime_error on failure.
void write_file_atomic(const fs::path& target, std::string_view content);
// Whole file as bytes; throws std::runtime_error when it cannot be read.
std::string read_file(const fs::path& path);

// A file's bytes mapped read only: the pages are read as they are touched and belong to the
// page cache, so reading a large file whole costs no copy of it. Throws std::runtime_error
// when it cannot be opened or mapped.
class MappedFile {
  public:
    explicit MappedFile(const fs::path& path);
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    std::string_view bytes() const { return {data_, size_}; }

  private:
    const char* data_ = nullptr;
    size_t size_ = 0;
};

}  // namespace kestrova
