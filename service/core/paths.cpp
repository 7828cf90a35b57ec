/*
 * Finds the service's folders and creates, reads, maps and replaces files through POSIX calls and
 * /proc. One path behind a mutex names the process's private temporary folder: the first request
 * makes the folder and leaves an owner note in it, temporary files are created inside it, and
 * remove_private_temp_dir deletes it. A later process compares the notes it finds with /proc to
 * tell abandoned folders from live ones. Replacing a file is separate from all this: its temporary
 * lies beside the target, so that a rename can finish the job.
 */
#include "core/paths.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace kestrova {

fs::path home_dir() {
    // An empty HOME counts as unset; paths built on it would otherwise depend on the working
    // directory.
    if (const char* h = std::getenv("HOME"); h && *h) return fs::path(h);
    if (passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return fs::path(pw->pw_dir);
    return fs::path("/");
}

// mkdir makes one level only, so the parent is made first by recursion. A folder that already
// exists ends the recursion and keeps its mode.
void make_private_dirs(const fs::path& dir) {
    if (dir.empty()) return;
    std::error_code ec;
    if (fs::is_directory(dir, ec)) return;
    if (dir.has_parent_path() && dir.parent_path() != dir) make_private_dirs(dir.parent_path());
    // EEXIST is accepted because another thread or process may create the folder after the check
    // above. The test that follows still rejects a plain file of that name.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        throw std::runtime_error("cannot create folder " + dir.string() + ": " +
                                 std::strerror(errno));
    if (!fs::is_directory(dir, ec)) throw std::runtime_error("not a folder: " + dir.string());
}

fs::path data_root() {
    fs::path root = home_dir() / ".kestrova";
    make_private_dirs(root);
    return root;
}

fs::path shipped_data_dir() {
    if (const char* d = std::getenv("KESTROVA_DATA_DIR"); d && *d) return fs::path(d);
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    // When the link cannot be read, the folder is sought relative to the working directory.
    if (ec) return fs::path("data");
    return exe.parent_path() / "data";
}

std::optional<std::string> process_start_time(const std::string& pid) {
    std::ifstream in("/proc/" + pid + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Searching from the back also copes with a ')' inside the name. For a process that does not
    // exist the text is empty, so nothing is found and the result is nullopt.
    const size_t close = stat.rfind(')');  // the command name may hold blanks
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(stat.substr(close + 1));
    std::string field;
    // The text after the parenthesis begins with field 3, so the twentieth word read is field 22.
    for (int i = 3; i <= 22; ++i)
        if (!(fields >> field)) return std::nullopt;
    return field;
}

namespace {

constexpr const char* kPrivatePrefix = "kestrova-sidecar-";
constexpr const char* kOwnerNote = ".owner";

fs::path temp_base() {
    const char* t = std::getenv("TMPDIR");
    return fs::path((t && *t) ? t : "/tmp");
}

// Two words parted by a blank, process id then start time; remove_stale_private_temp_dirs reads
// them back in this order.
std::string owner_note() {
    const std::string pid = std::to_string(::getpid());
    return pid + " " + process_start_time(pid).value_or("0") + "\n";
}

// Guards temp_dir. It is not recursive, so code that holds it must not call private_temp_dir().
std::mutex temp_mutex;
fs::path temp_dir;  // empty until made

}  // namespace

fs::path private_temp_dir() {
    std::lock_guard lock(temp_mutex);
    if (temp_dir.empty()) {
        std::string templ = (temp_base() / (std::string(kPrivatePrefix) + "XXXXXX")).string();
        // mkdtemp writes the chosen name over the X's, so it needs a writable buffer ending in a
        // null byte.
        std::vector<char> buf(templ.begin(), templ.end());
        buf.push_back('\0');
        if (!::mkdtemp(buf.data()))
            throw std::runtime_error(std::string("cannot create private temporary folder: ") +
                                     std::strerror(errno));
        temp_dir = fs::path(buf.data());
        const int fd = ::open((temp_dir / kOwnerNote).c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        // A note that cannot be created is no error: the folder still serves this process, and the
        // stale search leaves a folder without a note alone.
        if (fd >= 0) {
            const std::string note = owner_note();
            [[maybe_unused]] const ssize_t n = ::write(fd, note.data(), note.size());
            ::close(fd);
        }
    }
    // Re-create it if something removed it while we ran.
    std::error_code ec;
    if (!fs::is_directory(temp_dir, ec)) ::mkdir(temp_dir.c_str(), 0700);
    return temp_dir;
}

void remove_private_temp_dir() {
    std::lock_guard lock(temp_mutex);
    if (temp_dir.empty()) return;
    std::error_code ec;
    // temp_dir keeps its path, so a later private_temp_dir() call makes the folder again under the
    // same name.
    fs::remove_all(temp_dir, ec);
}

int remove_stale_private_temp_dirs() {
    int removed = 0;
    std::error_code ec;
    // The error-code forms keep a failed listing from throwing; the loop just ends with what it
    // has removed so far.
    for (fs::directory_iterator it(temp_base(), ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path dir = it->path();
        if (!dir.filename().string().starts_with(kPrivatePrefix)) continue;
        struct stat st {};
        // lstat does not follow links, so a symbolic link with a matching name is skipped,
        // whatever it points to.
        if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
            continue;
        std::ifstream in(dir / kOwnerNote);
        std::string pid, started;
        if (!(in >> pid >> started)) continue;  // not one of ours, or not yet written
        if (pid == std::to_string(::getpid())) continue;
        const std::optional<std::string> now = process_start_time(pid);
        // The id alone proves nothing once it is reused. If the note says "812 5000" and process
        // 812 now reports 90000, the owner is gone and the folder is removed, just as when no
        // process 812 exists.
        if (now && *now == started) continue;  // its process still runs
        std::error_code rm;
        fs::remove_all(dir, rm);
        if (!rm) ++removed;
    }
    return removed;
}

fs::path make_private_temp_file(std::string_view prefix, std::string_view suffix) {
    std::string templ = (private_temp_dir() / (std::string(prefix) + "XXXXXX")).string();
    templ += suffix;
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    // The suffix length tells mkstemps where the six X's end: with ".pdf" it passes over the last
    // 4 bytes. The file is closed at once, and the caller opens it again by its path.
    int fd = ::mkstemps(buf.data(), static_cast<int>(suffix.size()));
    if (fd < 0)
        throw std::runtime_error(std::string("cannot create temporary file: ") +
                                 std::strerror(errno));
    ::close(fd);
    return fs::path(buf.data());
}

// Parses the "Umask:" line as octal: 0022 gives files mode 0644 and folders 0755. Without such a
// line the default member value stands.
UserFileModes UserFileModes::of_this_process() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Umask:", 0) == 0)
            return {static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8) & 0777)};
    return {};
}

void write_file_atomic(const fs::path& target, std::string_view content) {
    // rename cannot cross file systems, so the temporary must share the target's folder. A bare
    // file name has no parent and means the current folder.
    fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::string templ = (dir / ("." + target.filename().string() + ".tmpXXXXXX")).string();
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    int fd = ::mkstemp(buf.data());
    if (fd < 0)
        throw std::runtime_error("cannot write " + target.string() + ": " + std::strerror(errno));
    const char* p = content.data();
    size_t left = content.size();
    // write may take fewer bytes than asked, so the loop moves on by what was taken and repeats a
    // call that a signal interrupted.
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Saved first, because close and unlink may overwrite errno before the message is
            // built.
            int e = errno;
            ::close(fd);
            ::unlink(buf.data());
            throw std::runtime_error("cannot write " + target.string() + ": " + std::strerror(e));
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    // Keep the mode of the file being replaced; new files get rw for the owner only.
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0) ::fchmod(fd, st.st_mode & 07777);
    // The content is forced to disk before the rename; otherwise a crash could leave the target's
    // name on an incomplete file.
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        int e = errno;
        ::unlink(buf.data());
        throw std::runtime_error("cannot write " + target.string() + ": " + std::strerror(e));
    }
    if (::rename(buf.data(), target.c_str()) != 0) {
        int e = errno;
        ::unlink(buf.data());
        throw std::runtime_error("cannot write " + target.string() + ": " + std::strerror(e));
    }
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw std::runtime_error("cannot read " + path.string());
    return data;
}

MappedFile::MappedFile(const fs::path& path) {
    // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO; the
    // regular-file test below then rejects it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) throw std::runtime_error("cannot read " + path.string());
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw std::runtime_error("cannot read " + path.string());
    }
    size_ = static_cast<size_t>(st.st_size);
    // mmap refuses a length of zero, so an empty file keeps data_ null and bytes() gives an empty
    // view.
    if (size_ > 0) {
        void* p = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
        if (p == MAP_FAILED) {
            ::close(fd);
            throw std::runtime_error("cannot map " + path.string());
        }
        // The mapping outlives the descriptor, so closing that below does not affect bytes().
        data_ = static_cast<const char*>(p);
    }
    ::close(fd);
}

// Views obtained from bytes() must not be used after this point.
MappedFile::~MappedFile() {
    if (data_) ::munmap(const_cast<char*>(data_), size_);
}

}  // namespace kestrova
