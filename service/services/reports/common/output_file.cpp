#include "services/reports/common/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include "core/digest.h"
#include "core/paths.h"
#include "core/text.h"

namespace kestrova::reports {
namespace {

namespace fs = std::filesystem;

bool ends_with_ci(std::string_view s, std::string_view suffix) {
    if (s.size() < suffix.size()) return false;
    for (size_t i = 0; i < suffix.size(); ++i) {
        char a = s[s.size() - suffix.size() + i], b = suffix[i];
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
        if (a != b) return false;
    }
    return true;
}

bool inside(const fs::path& child, const fs::path& parent) {
    auto c = child.begin();
    for (auto p = parent.begin(); p != parent.end(); ++p, ++c) {
        if (p->empty()) continue;
        if (c == child.end() || *c != *p) return false;
    }
    return true;
}

// The folder resolved through its existing ancestors, so a symbolic link on the way into the
// data folder is seen for what it is.
fs::path resolved(const fs::path& p) {
    std::error_code ec;
    fs::path r = fs::weakly_canonical(p, ec);
    return ec ? p.lexically_normal() : r;
}

// A part file older than this belongs to a write that died (a report takes seconds to write,
// minutes for the largest case): it is removed at the next write to its folder.
constexpr auto kStalePartAge = std::chrono::hours(1);
constexpr std::string_view kPartMark = ".kestrova-part-";

// Flushes the finished temporary file to disk. A failure is the write's failure: the rename
// would otherwise put a file the disk never held over a good one.
void sync_file(const fs::path& p) {
    const int fd = ::open(p.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("Cannot write " + p.string() + ": " + std::strerror(errno));
    const bool synced = ::fsync(fd) == 0 || errno == EINVAL;
    const int err = errno;
    ::close(fd);
    if (!synced) throw std::runtime_error("Cannot write " + p.string() + ": " + std::strerror(err));
}

void sync_folder(const fs::path& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);  // the rename is done; a folder that cannot be flushed changes nothing now
    ::close(fd);
}

// The part files of one target share a prefix of fixed length, whatever the length of the
// target's name, so a name of the longest legal length can still be written.
std::string part_prefix(const fs::path& target) {
    return "." + sha256_hex(target.filename().string()).substr(0, 12) + std::string(kPartMark);
}

// Part files of `target` that a killed write left behind: ours (our name, our user, a plain
// file) and old, so a write still under way in another request is never touched. The older
// name form (".name.part-XXXXXX") is recognised as well.
void remove_stale_parts(const fs::path& dir, const fs::path& target) {
    const std::string ours = part_prefix(target);
    const std::string older = "." + target.filename().string() + ".part-";
    const auto now = fs::file_time_type::clock::now();
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const bool older_form = name.size() == older.size() + 6 && name.rfind(older, 0) == 0;
        if (name.rfind(ours, 0) != 0 && !older_form) continue;
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != ::geteuid())
            continue;
        std::error_code age_ec;
        const auto written = fs::last_write_time(it->path(), age_ec);
        if (age_ec || now - written < kStalePartAge) continue;
        fs::remove(it->path(), age_ec);
    }
}

// Creates the missing folders of `dir` with the modes the user's own folders get.
void create_user_dirs(const fs::path& dir, const UserFileModes& modes) {
    std::error_code ec;
    if (dir.empty() || fs::is_directory(dir, ec)) return;
    create_user_dirs(dir.parent_path(), modes);
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        throw std::runtime_error("Cannot create folder " + dir.string() + ": " +
                                 std::strerror(errno));
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    ::fchmod(fd, modes.folder());
    ::close(fd);
}

}  // namespace

fs::path check_output_path(std::string_view path, std::string_view extension) {
    const std::string shown(path);
    // A NUL would end the name the system is given early: another file than the one named.
    if (path.find('\0') != std::string_view::npos)
        throw OutputPathError("Output path contains a NUL character");
    if (path.empty() || path.front() != '/')
        throw OutputPathError("Output path must be absolute: " + shown);
    if (!ends_with_ci(path, extension) || path.size() == extension.size() ||
        path[path.size() - extension.size() - 1] == '/')
        throw OutputPathError("Output path must end in " + std::string(extension) + ": " + shown);
    const fs::path target = fs::path(shown).lexically_normal();
    if (!target.has_filename() || target.filename() == "." || target.filename() == "..")
        throw OutputPathError("Output path names no file: " + shown);

    std::error_code ec;
    const fs::path data = resolved(data_root());
    if (inside(resolved(target.parent_path()) / target.filename(), data))
        throw OutputPathError("Output path lies inside the application's data folder: " + shown);
    const auto st = fs::symlink_status(target, ec);
    if (!ec && fs::is_symlink(st))
        throw OutputPathError("Output path is a symbolic link: " + shown);
    if (!ec && fs::exists(st) && !fs::is_regular_file(st))
        throw OutputPathError("Output path is not a regular file: " + shown);
    return target;
}

void write_report_file(std::string_view path, std::string_view extension, ParentFolder parent,
                       const std::function<void(const fs::path& temp)>& build,
                       const UserFileModes& modes) {
    const fs::path target = check_output_path(path, extension);
    const fs::path dir = target.parent_path();
    std::error_code ec;
    if (parent == ParentFolder::Create) create_user_dirs(dir, modes);
    if (!fs::is_directory(dir, ec))
        throw std::runtime_error("Folder does not exist: " + dir.string());
    remove_stale_parts(dir, target);

    std::string templ = (dir / (part_prefix(target) + "XXXXXX")).string();
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    const int fd = ::mkstemp(buf.data());
    if (fd < 0)
        throw std::runtime_error("Cannot write " + target.string() + ": " + std::strerror(errno));
    // Reports are the user's documents: the modes the user's own files get, not the service's
    // private ones. Set on the descriptor: changing the process's mask would reach the files
    // other threads create meanwhile.
    ::fchmod(fd, modes.file());
    ::close(fd);
    const fs::path temp(buf.data());
    try {
        build(temp);
        sync_file(temp);
        // The target may have become a link since the check; rename replaces the link itself,
        // never the file it points to.
        if (::rename(temp.c_str(), target.c_str()) != 0)
            throw std::runtime_error("Cannot write " + target.string() + ": " +
                                     std::strerror(errno));
        sync_folder(dir);
    } catch (...) {
        std::error_code ignored;
        fs::remove(temp, ignored);
        throw;
    }
}

}  // namespace kestrova::reports
