/*
 * Locates the running executable and the data folder, leaving root lookup and folder creation to
 * core/paths.h.
 */
#include "platform/paths.h"

#include <stdexcept>

#include "core/paths.h"

namespace kestrova::platform {

namespace fs = std::filesystem;

fs::path self_executable() {
    std::error_code ec;
    fs::path p = fs::read_symlink("/proc/self/exe", ec);
    if (ec) throw std::runtime_error("cannot find the running executable: " + ec.message());
    return p;
}

fs::path data_root() {
    // The qualified name matters: unqualified, this function would call itself.
    return kestrova::data_root();
}

fs::path private_dir(const fs::path& below_root) {
    fs::path dir = data_root() / below_root;
    make_private_dirs(dir);
    return dir;
}

}  // namespace kestrova::platform
