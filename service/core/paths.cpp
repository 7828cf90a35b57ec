#include "core/paths.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace kestrova {

fs::path home_dir() {
    if (const char* h = std::getenv("HOME"); h && *h) return fs::path(h);
    if (passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return fs::path(pw->pw_dir);
    return fs::path("/");
}

void make_private_dirs(const fs::path& dir) {
    if (dir.empty()) return;
    std::error_code ec;
    if (fs::is_directory(dir, ec)) return;
    if (dir.has_parent_path() && dir.parent_path() != dir) make_private_dirs(dir.parent_path());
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
    if (ec) return fs::path("data");
    return exe.parent_path() / "data";
}

fs::path private_temp_dir() {
    static std::once_flag once;
    static fs::path dir;
    std::call_once(once, [] {
        const char* t = std::getenv("TMPDIR");
        std::string base = (t && *t) ? t : "/tmp";
        std::string templ = base + "/kestrova-XXXXXX";
        std::vector<char> buf(templ.begin(), templ.end());
        buf.push_back('\0');
        if (!::mkdtemp(buf.data()))
            throw std::runtime_error(std::string("cannot create private temporary folder: ") +
                                     std::strerror(errno));
        dir = fs::path(buf.data());
    });
    // Re-create it if something removed it while we ran.
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) ::mkdir(dir.c_str(), 0700);
    return dir;
}

fs::path make_private_temp_file(std::string_view prefix, std::string_view suffix) {
    std::string templ = (private_temp_dir() / (std::string(prefix) + "XXXXXX")).string();
    templ += suffix;
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    int fd = ::mkstemps(buf.data(), static_cast<int>(suffix.size()));
    if (fd < 0)
        throw std::runtime_error(std::string("cannot create temporary file: ") +
                                 std::strerror(errno));
    ::close(fd);
    return fs::path(buf.data());
}

void write_file_atomic(const fs::path& target, std::string_view content) {
    fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::string templ = (dir / ("." + target.filename().string() + ".tmpXXXXXX")).string();
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    int fd = ::mkstemp(buf.data());
    if (fd < 0)
        throw std::runtime_error("cannot write " + target.string() + ": " + std::strerror(errno));
    const char* p = content.data();
    size_t left = content.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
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

}  // namespace kestrova
