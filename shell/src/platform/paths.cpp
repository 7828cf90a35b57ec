#include "platform/paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace kestrova::platform {

namespace fs = std::filesystem;

namespace {
void make_private(const fs::path& dir) {
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        throw std::runtime_error("cannot create " + dir.string() + ": " + std::strerror(errno));
    }
}
}  // namespace

fs::path self_executable() {
    std::error_code ec;
    fs::path p = fs::read_symlink("/proc/self/exe", ec);
    if (ec) throw std::runtime_error("cannot find the running executable: " + ec.message());
    return p;
}

fs::path data_root() {
    const char* home = std::getenv("HOME");
    if (!home || !*home) {
        const passwd* pw = getpwuid(getuid());
        if (!pw) throw std::runtime_error("cannot find the home folder");
        home = pw->pw_dir;
    }
    fs::path root = fs::path(home) / ".kestrova";
    make_private(root);
    return root;
}

fs::path private_dir(const fs::path& below_root) {
    fs::path dir = data_root();
    for (const auto& part : below_root) {
        dir /= part;
        make_private(dir);
    }
    return dir;
}

}  // namespace kestrova::platform
