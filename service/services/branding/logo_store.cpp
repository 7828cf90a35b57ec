#include "services/branding/logo_store.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "core/log.h"
#include "core/paths.h"

namespace kestrova::branding {
namespace {

namespace fs = std::filesystem;

const Logger& logger() {
    static const Logger l("branding");
    return l;
}

fs::path expand_home(const std::string& path) {
    if (path == "~") return home_dir();
    if (path.starts_with("~/")) return home_dir() / path.substr(2);
    return fs::path(path);
}

bool is_logo_file(const fs::directory_entry& e) {
    return e.path().filename().string().starts_with("logo.");
}

}  // namespace

fs::path logo_dir() {
    return data_root() / "branding";
}

std::string save_uploaded_logo(const std::string& source_path) {
    const fs::path source = expand_home(source_path);
    std::error_code ec;
    if (!fs::is_regular_file(source, ec))
        throw LogoRejected("Logo file not found: " + source.string());
    std::string ext = source.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (ext != ".png" && ext != ".jpg" && ext != ".jpeg")
        throw LogoRejected("Unsupported logo format: " + (ext.empty() ? "(no extension)" : ext) +
                           ". Use PNG or JPG (≤5 MB).");
    const uintmax_t size = fs::file_size(source);
    if (size > kMaxLogoBytes)
        throw LogoRejected(fmt::format("Logo too large: {:.1f} MB. Maximum 5 MB.",
                                       static_cast<double>(size) / (1024.0 * 1024.0)));

    const std::string bytes = read_file(source);
    const fs::path dir = logo_dir();
    make_private_dirs(dir);
    for (const auto& e : fs::directory_iterator(dir, ec)) {
        std::error_code ignored;
        if (is_logo_file(e)) fs::remove(e.path(), ignored);
    }
    const fs::path target = dir / ("logo" + ext);
    write_file_atomic(target, bytes);
    logger().info(fmt::format("Saved custom branding logo to {} ({:.1f} KB)", target.string(),
                              static_cast<double>(bytes.size()) / 1024.0));
    return target.string();
}

std::optional<StoredLogo> read_stored_logo() {
    static const std::pair<const char*, const char*> kKinds[] = {
        {"logo.png", "image/png"}, {"logo.jpg", "image/jpeg"}, {"logo.jpeg", "image/jpeg"}};
    const fs::path dir = logo_dir();
    for (const auto& [name, type] : kKinds) {
        const fs::path file = dir / name;
        std::error_code ec;
        if (!fs::is_regular_file(file, ec) || fs::file_size(file, ec) > kMaxLogoBytes || ec)
            continue;
        return StoredLogo{read_file(file), type};
    }
    return std::nullopt;
}

void clear_custom_logo() {
    const fs::path dir = logo_dir();
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return;
    for (const auto& e : fs::directory_iterator(dir, ec)) {
        if (!is_logo_file(e)) continue;
        std::error_code rm;
        fs::remove(e.path(), rm);
        if (rm)
            logger().warning("Could not delete custom logo " + e.path().string() + ": " +
                             rm.message());
    }
}

}  // namespace kestrova::branding
