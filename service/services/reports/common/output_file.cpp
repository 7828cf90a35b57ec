#include "services/reports/common/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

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

void fsync_path(const fs::path& p, int flags) {
    int fd = ::open(p.c_str(), flags | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

fs::path check_output_path(std::string_view path, std::string_view extension) {
    const std::string shown(path);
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
                       const std::function<void(const fs::path& temp)>& build) {
    const fs::path target = check_output_path(path, extension);
    const fs::path dir = target.parent_path();
    std::error_code ec;
    if (parent == ParentFolder::Create && !fs::is_directory(dir, ec)) {
        fs::create_directories(dir, ec);
        if (ec)
            throw std::runtime_error("Cannot create folder " + dir.string() + ": " + ec.message());
    }
    if (!fs::is_directory(dir, ec))
        throw std::runtime_error("Folder does not exist: " + dir.string());

    std::string templ = (dir / ("." + target.filename().string() + ".part-XXXXXX")).string();
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    const int fd = ::mkstemp(buf.data());
    if (fd < 0)
        throw std::runtime_error("Cannot write " + target.string() + ": " + std::strerror(errno));
    // Reports are the user's documents: the usual permissions, not mkstemp's private ones.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    ::close(fd);
    const fs::path temp(buf.data());
    try {
        build(temp);
        fsync_path(temp, O_RDONLY);
        // The target may have become a link since the check; rename replaces the link itself,
        // never the file it points to.
        if (::rename(temp.c_str(), target.c_str()) != 0)
            throw std::runtime_error("Cannot write " + target.string() + ": " +
                                     std::strerror(errno));
        fsync_path(dir, O_RDONLY | O_DIRECTORY);
    } catch (...) {
        std::error_code ignored;
        fs::remove(temp, ignored);
        throw;
    }
}

}  // namespace kestrova::reports
